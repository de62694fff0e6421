// Loading sound files: a first load decodes, a repeated load of an unchanged file must not.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/sound/SoundPlayer.h"
#include "platform/sound/SoundSystem.h"

namespace fs = boost::filesystem;

namespace {

constexpr int kSoundsPerBank = 14;
constexpr int kBanks = 8;
constexpr double kSeconds = 3.0;

// 112 stereo 16-bit files of 3 s, like a full default sound bank; written once per run.
const std::vector<std::string>& soundFiles() {
  static const std::vector<std::string> files = [] {
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("vireplex-bench-%%%%%%");
    fs::create_directories(folder);
    static fs::path removed;
    removed = folder;
    std::atexit([] { fs::remove_all(removed); });
    // Without a sound card the mixer runs on its own clock, so buffers are still really uploaded.
    std::vector<std::string> out;
    const int rate = 44100;
    const long frames = static_cast<long>(kSeconds * rate);
    std::vector<short> samples(static_cast<std::size_t>(frames) * 2);
    for (int n = 0; n < kSoundsPerBank * kBanks; ++n) {
      const double frequency = 110.0 * std::pow(2.0, n / 14.0);
      for (long f = 0; f < frames; ++f) {
        const short v = static_cast<short>(12000 * std::sin(2 * M_PI * frequency * f / rate));
        samples[2 * f] = samples[2 * f + 1] = v;
      }
      out.push_back((folder / (std::to_string(n + 1) + ".wav")).string());
      SF_INFO info{};
      info.samplerate = rate;
      info.channels = 2;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      SNDFILE* file = sf_open(out.back().c_str(), SFM_WRITE, &info);
      sf_writef_short(file, samples.data(), frames);
      sf_close(file);
    }
    return out;
  }();
  return files;
}

void prepare(platform::SoundPlayer& player, const std::string& path) {
  player.load(path);
  player.setVolume(0.75f);
  player.setMultiPlay(false);
  player.setLoop(true);
  player.setSpeed(1.0f);
  player.setPan(0.5f);
}

// Bank 0 loaded while nothing else holds it: every file is decoded and uploaded.
void BM_FirstLoadOfBank(benchmark::State& state) {
  const auto& files = soundFiles();
  for (auto _ : state) {
    std::vector<platform::SoundPlayer> players(kSoundsPerBank);
    for (int i = 0; i < kSoundsPerBank; ++i) prepare(players[i], files[i]);
    state.PauseTiming();
    players.clear();
    state.ResumeTiming();
  }
  state.counters["hasDevice"] = platform::SoundSystem::instance().hasDevice();
}
BENCHMARK(BM_FirstLoadOfBank)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One frame of the loading phase: bank 0, already loaded, loaded again.
void BM_RepeatedLoadOfBank(benchmark::State& state) {
  const auto& files = soundFiles();
  std::vector<platform::SoundPlayer> players(kSoundsPerBank);
  for (int i = 0; i < kSoundsPerBank; ++i) prepare(players[i], files[i]);
  const auto decodesBefore = platform::SoundSystem::instance().stats().decodes;
  for (auto _ : state) {
    for (int i = 0; i < kSoundsPerBank; ++i) prepare(players[i], files[i]);
  }
  state.counters["decodes"] = double(platform::SoundSystem::instance().stats().decodes - decodesBefore);
}
BENCHMARK(BM_RepeatedLoadOfBank)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// All eight banks held at once; peak resident memory of the whole process afterwards.
void BM_LoadAllBanks(benchmark::State& state) {
  const auto& files = soundFiles();
  for (auto _ : state) {
    std::vector<platform::SoundPlayer> players(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) prepare(players[i], files[i]);
    state.PauseTiming();
    players.clear();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakRssMB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_LoadAllBanks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
