// Colour to sound on the real device path: from the pointer event that changes the matched colour,
// through the frame that switches, to the output callback that hands the new sound's first
// non-silent samples to the device, plus the output latency the device reports. The instrument
// runs in a window at 60 frames a second; the sound goes to a JACK server (scripts/bench starts
// one with the dummy driver at 256-frame periods).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Window.h"
#include "resources/PaintingLayout.h"
#include "src/app/ofApp.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nanosNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const double at = p * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(values.size() - 1, below + 1);
  return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

void BM_ColourToSound(benchmark::State& state) {
  // The application's clock follows the real one, past the loading phase from the first frame.
  platform::ManualClock appClock;
  platform::setClock(&appClock);
  const Clock::time_point began = Clock::now();
  const auto followRealTime = [&] {
    appClock.setSeconds(10.001 + std::chrono::duration<double>(Clock::now() - began).count());
  };
  followRealTime();

  platform::WindowSettings settings;
  settings.frameRateCap = 0;  // the frames are paced here, at 60 a second
  ofApp app;
  platform::AppRunner runner(app, settings);
  if (!runner.start()) {
    state.SkipWithError("no display");
    platform::setClock(nullptr);
    return;
  }
  platform::SoundSystem& sound = platform::SoundSystem::instance();
  if (!sound.hasDevice() || sound.backend().outputName() != "jack") {
    state.SkipWithError("no JACK server (scripts/bench starts one)");
    runner.finish();
    platform::setClock(nullptr);
    return;
  }
  const double outputLatency = sound.backend().outputLatencySeconds();
  const double period = static_cast<double>(sound.backend().periodFrames());

  // The first block with a sample a 16-bit device would not round to silence, once armed.
  std::atomic<bool> armed{false};
  std::atomic<std::int64_t> heardAt{0};
  sound.setBlockTap([&](const float* stereo, std::size_t frames, unsigned) {
    if (!armed.load(std::memory_order_acquire) || heardAt.load(std::memory_order_relaxed) != 0) return;
    for (std::size_t i = 0; i < 2 * frames; ++i) {
      if (std::fabs(stereo[i]) > 1.0f / 32768.0f) {
        heardAt.store(nanosNow(), std::memory_order_release);
        return;
      }
    }
  });

  const auto framePeriod =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
  Clock::time_point nextFrame = Clock::now();
  const auto frame = [&] {
    std::this_thread::sleep_until(nextFrame);
    followRealTime();
    runner.frame();
    nextFrame += framePeriod;
    if (Clock::now() > nextFrame) nextFrame = Clock::now();
  };

  frame();  // ends the loading phase
  app.octaveStates.assign(8, 0);
  app.octaveStates[0] = 1;
  std::mt19937 random(17);
  std::uniform_real_distribution<double> phase(0.0, 1.0);
  std::vector<double> latencies;
  int area = 0;
  for (auto _ : state) {
    // Silence first: "AUDIO ON" off stops every sound, on again starts none until the colour changes.
    app.soundReady = false;
    for (int i = 0; i < 6; ++i) frame();
    app.soundReady = true;
    frame();
    do {
      area = (area + 1) % 14;
    } while (resources::kPaintingAreas[area].index == app.colourIndex);

    // The pointer moves at a random moment between the start of the last frame and the next one
    // (while the last one was still drawing, too); the next frame takes the event in.
    const Clock::time_point lastFrame = nextFrame - framePeriod;
    const Clock::time_point moved =
        lastFrame + std::chrono::duration_cast<Clock::duration>(framePeriod * phase(random));
    heardAt = 0;
    armed = true;
    std::this_thread::sleep_until(moved);
    const std::int64_t movedAt =
        std::chrono::duration_cast<std::chrono::nanoseconds>(moved.time_since_epoch()).count();
    std::this_thread::sleep_until(nextFrame);
    app.mouseMoved(resources::kPaintingAreas[area].x, resources::kPaintingAreas[area].y);
    frame();
    for (int i = 0; i < 60 && heardAt.load(std::memory_order_acquire) == 0; ++i) frame();
    armed = false;
    if (heardAt == 0) {
      state.SkipWithError("the new colour was never heard");
      break;
    }
    const double seconds = static_cast<double>(heardAt - movedAt) / 1e9 + outputLatency;
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1000.0);
  }
  sound.setBlockTap(nullptr);
  runner.finish();
  platform::setClock(nullptr);
  if (latencies.empty()) return;
  state.counters["median_ms"] = percentile(latencies, 0.5);
  state.counters["p10_ms"] = percentile(latencies, 0.1);
  state.counters["p90_ms"] = percentile(latencies, 0.9);
  state.counters["min_ms"] = *std::min_element(latencies.begin(), latencies.end());
  state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
  state.counters["outputLatency_ms"] = outputLatency * 1000.0;
  state.counters["periodFrames"] = period;
}
BENCHMARK(BM_ColourToSound)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
