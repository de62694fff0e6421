// The sound bank as the application drives it: loading-phase frames, first loads, switches, memory.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/files/DataPath.h"
#include "platform/sound/SoundSystem.h"
#include "src/app/ofApp.h"

namespace fs = boost::filesystem;

namespace {

constexpr int kFiles = 112;
constexpr double kSeconds = 3.0;
constexpr int kRate = 44100;

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A data folder with "audio/1.wav" .. "audio/112.wav", stereo 16-bit tones of 3 s; written once per run.
const fs::path& dataFolder() {
  static const fs::path folder = [] {
    const fs::path root = fs::temp_directory_path() / fs::unique_path("vireplex-bench-bank-%%%%%%");
    fs::create_directories(root / "audio");
    static fs::path removed;
    removed = root;
    std::atexit([] { fs::remove_all(removed); });
    // Without a sound card the mixer runs on its own clock, so buffers are still really uploaded.
    const long frames = static_cast<long>(kSeconds * kRate);
    std::vector<short> samples(static_cast<std::size_t>(frames) * 2);
    for (int n = 0; n < kFiles; ++n) {
      const double frequency = 55.0 * std::pow(2.0, n / 14.0);
      for (long f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const short v = static_cast<short>(9000 * std::sin(2 * M_PI * frequency * t) +
                                           3000 * std::sin(2 * M_PI * 2.01 * frequency * t));
        samples[2 * f] = samples[2 * f + 1] = v;
      }
      const std::string path = (root / "audio" / (std::to_string(n + 1) + ".wav")).string();
      SF_INFO info{};
      info.samplerate = kRate;
      info.channels = 2;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
      sf_writef_short(file, samples.data(), frames);
      sf_close(file);
    }
    platform::setDataPathRoot(root.string() + "/");
    return root;
  }();
  return folder;
}

// An application with the bank listing of setup, its start-up line kept off the report.
std::unique_ptr<ofApp> makeApp() {
  dataFolder();
  auto app = std::make_unique<ofApp>();
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  app->setupSoundBank();
  std::cout.rdbuf(old);
  app->octaveStates.assign(8, 0);
  app->octavesLoaded.assign(8, 0);
  app->referenceColours.assign(std::begin(kReferenceColours), std::end(kReferenceColours));
  return app;
}

// Waits for the decoding thread and hands what it decoded over, as the next frame would.
void decoded() {
  platform::SoundSystem::instance().waitForDecodes();
  platform::SoundSystem::instance().update();
}

// One loading-phase frame: bank 0's 14 files loaded again. Compared in the same run with decoding
// those 14 files anew (decoding only, so the ratio is if anything too low).
void BM_LoadingPhaseFrame(benchmark::State& state) {
  auto app = makeApp();
  app->loadingPhaseStep();
  decoded();
  const auto decodesBefore = platform::SoundSystem::instance().stats().decodes;
  std::vector<double> frames;
  for (auto _ : state) {
    const auto start = Clock::now();
    app->loadingPhaseStep();
    frames.push_back(millisSince(start));
  }
  const auto decodes = platform::SoundSystem::instance().stats().decodes - decodesBefore;

  std::vector<double> anew;
  for (int round = 0; round < 7; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < 14; ++i) {
      platform::DecodedSound sound;
      platform::decodeSoundFile(app->audioDir.getPath(i), sound);
      benchmark::DoNotOptimize(sound.frames());
    }
    anew.push_back(millisSince(start));
  }
  state.counters["frameMedianMs"] = median(frames);
  state.counters["decodeAnewMedianMs"] = median(anew);
  state.counters["timesFaster"] = median(anew) / median(frames);
  state.counters["decodesInFrames"] = static_cast<double>(decodes);
  state.counters["hasDevice"] = platform::SoundSystem::instance().hasDevice();
}
BENCHMARK(BM_LoadingPhaseFrame)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A bank switched on for the first time: 14 files decoded on the decoding thread and uploaded.
void BM_FirstLoadOfBank(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto app = makeApp();
    state.ResumeTiming();
    app->loadOctaveBank(3);
    decoded();
    state.PauseTiming();
    app.reset();  // lets the sounds go, so the next round decodes again
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstLoadOfBank)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// A running frame whose matched sound changes with all 8 banks on, from an idle state.
void BM_SwitchWithAllBanksOn(benchmark::State& state) {
  platform::ManualClock clock;
  platform::setClock(&clock);
  clock.setSeconds(20.0);
  auto app = makeApp();
  for (int b = 0; b < 8; ++b) app->loadOctaveBank(b);
  decoded();
  app->octaveStates.assign(8, 1);
  app->octavesLoaded.assign(8, 1);
  app->soundReady = true;
  app->painting.allocate(805, 800, platform::ImageType::Colour);
  app->edgeMargin = 10;
  app->targetVolume = 0.8f;
  int shown = 3;
  auto show = [&](int index) {
    app->hueDegrees = kReferenceColours[index].hue;
    app->matchSaturation = kReferenceColours[index].saturation;
    app->brightnessPercent = kReferenceColours[index].brightness;
  };
  for (auto _ : state) {
    state.PauseTiming();
    // The previous switch's crossfade runs out and its stop pass runs.
    clock.advanceMillis(600);
    app->playOrSilence();
    clock.advanceMillis(600);
    shown = shown == 3 ? 7 : 3;
    show(shown);
    state.ResumeTiming();
    app->playOrSilence();
  }
  state.counters["activeVoices"] = platform::SoundSystem::instance().stats().activeVoices;
  app.reset();
  platform::setClock(nullptr);
}
BENCHMARK(BM_SwitchWithAllBanksOn)->Unit(benchmark::kMicrosecond)->Iterations(500)->Repetitions(5);

// All 8 banks held; the process's peak resident memory afterwards. Run alone for a clean figure:
// --benchmark_filter=AllBanks
void BM_AllBanksLoaded(benchmark::State& state) {
  for (auto _ : state) {
    auto app = makeApp();
    for (int b = 0; b < 8; ++b) app->loadOctaveBank(b);
    decoded();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRssMB"] = usage.ru_maxrss / 1024.0;
  }
}
BENCHMARK(BM_AllBanksLoaded)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
