// Colour to sound on the real device path, from silence and over a sounding bank (counters: the whole way,
// the pointer's move to the update that acts on it, and that update to the sound heard): from the pointer's
// move on the X server, through the window loop that takes it as it arrives and the update it runs, to the
// output callback that hands the new sound's first non-silent sample to the device, plus the output latency
// the device reports for what comes after the mix (the limiter's look-ahead is in the tapped samples already,
// so it is counted once). The instrument runs in its own loop at 60 frames a second; the sound goes to a JACK
// server (scripts/bench starts one with the dummy driver, at 256 and at 64-frame periods).
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/LatencyClock.h"
#include "platform/core/Clock.h"
#include "platform/sound/PeakLimiter.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Window.h"
#include "resources/PaintingLayout.h"
#include "src/app/ofApp.h"
#include "tests/support/Percentile.h"
// Last: its macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>

namespace {

using bench::AfterLoading;
using bench::nanosOf;
using bench::Steady;

// Moves the X pointer when told, from a thread and a display connection of its own.
class Hand {
 public:
  Hand() : display_(XOpenDisplay(nullptr)) {
    if (display_) thread_ = std::thread([this] { run(); });
  }
  ~Hand() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  // At `when`, to (x, y) on the screen; `movedAt` is set as it is asked of the server.
  void moveAt(Steady::time_point when, int x, int y) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      when_ = when;
      x_ = x;
      y_ = y;
      pending_ = true;
    }
    movedAt.store(0);
    wake_.notify_all();
  }
  std::atomic<std::int64_t> movedAt{0};

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || pending_; });
      if (stop_) return;
      pending_ = false;
      const Steady::time_point when = when_;
      const int x = x_, y = y_;
      lock.unlock();
      std::this_thread::sleep_until(when);
      movedAt.store(nanosOf(Steady::now()));
      XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
      XSync(display_, False);
      lock.lock();
    }
  }

  Display* display_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false, pending_ = false;
  Steady::time_point when_;
  int x_ = 0, y_ = 0;
};

// Notes the first update that runs after the pointer moved: where the time to it goes.
class TimedApp : public ofApp {
 public:
  void update() override {
    const bool acting = moved && *moved != 0 && updatedAt == 0;
    if (acting) updatedAt = nanosOf(Steady::now());
    ofApp::update();
    // Over a sounding bank the new colour's sound cannot be told from the mix by its level: the
    // block that takes up what this update asked of the mix can.
    if (acting && marking) changeMark.store(platform::SoundSystem::instance().markChanges());
  }
  void draw() override {
    if (moved && *moved != 0 && updatedAt == 0) ++drawsBeforeUpdate;
    const std::int64_t from = nanosOf(Steady::now());
    ofApp::draw();
    drawNanos.push_back(nanosOf(Steady::now()) - from);
  }
  const std::atomic<std::int64_t>* moved = nullptr;
  std::int64_t updatedAt = 0;
  bool marking = false;
  std::atomic<std::uint64_t> changeMark{0};
  int drawsBeforeUpdate = 0;
  std::vector<std::int64_t> drawNanos;
};

// From silence (a bank whose sound stopped) or over a sounding bank, where the change is a crossfade.
void colourToSound(benchmark::State& state, bool overSound) {
  AfterLoading appClock;
  platform::setClock(&appClock);
  platform::WindowSettings settings;  // 60 frames a second, input taken as it arrives
  TimedApp app;
  app.marking = overSound;
  platform::AppRunner runner(app, settings);
  Hand hand;
  app.moved = &hand.movedAt;
  if (!hand.ok() || !runner.start()) {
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
  const unsigned rate = sound.backend().sampleRate();
  const double lookAhead = static_cast<double>(platform::PeakLimiter(rate).lookAheadFrames()) / rate;
  const double outputLatency = sound.backend().outputLatencySeconds() - lookAhead;
  const double period = static_cast<double>(sound.backend().periodFrames());
  int windowX = 0, windowY = 0;
  glfwGetWindowPos(platform::currentWindow(), &windowX, &windowY);

  // The first sample a 16-bit device would not round to silence, once armed: when its block was
  // handed over, and how far into the block it lies.
  std::atomic<bool> armed{false};
  std::atomic<std::int64_t> heardAt{0};
  sound.setBlockTap([&](const float* stereo, std::size_t frames, unsigned blockRate, std::uint64_t changes) {
    if (!armed.load(std::memory_order_acquire) || heardAt.load(std::memory_order_relaxed) != 0) return;
    if (overSound) {
      const std::uint64_t mark = app.changeMark.load(std::memory_order_acquire);
      if (mark != 0 && changes >= mark) heardAt.store(nanosOf(Steady::now()), std::memory_order_release);
      return;
    }
    if (const std::int64_t at = bench::firstAudibleNanos(stereo, frames, blockRate))
      heardAt.store(at, std::memory_order_release);
  });

  runner.frame();  // ends the loading phase
  app.octaveStates.assign(8, 0);
  app.octaveStates[0] = 1;
  // The colour under the pointer where it began is matched and sounds, so that "AUDIO ON" again
  // later finds it already matched.
  for (int i = 0; i < 30; ++i) runner.frame();
  std::mt19937 random(17);
  std::uniform_real_distribution<double> phase(0.0, 1.0);
  std::vector<double> latencies, toUpdate, updateToSound;
  int area = 0;
  for (auto _ : state) {
    if (overSound) {
      // The last crossfade ends and the colour's sounds play on.
      for (int i = 0; i < 40; ++i) runner.frame();
      app.changeMark = 0;
    } else {
      // Silence first: "AUDIO ON" off stops every sound, on again starts none until the colour changes.
      app.soundReady = false;
      for (int i = 0; i < 6; ++i) runner.frame();
      app.soundReady = true;
      // Nothing sounds until the colour changes: a sound heard now would be taken for the new one.
      heardAt = 0;
      armed = true;
      for (int i = 0; i < 6; ++i) runner.frame();
      armed = false;
    }
    if (heardAt != 0 && !overSound) {
      std::fprintf(stderr, "spurious at %zu colour %d\n", latencies.size(), app.colourIndex);
      state.SkipWithError("something sounded before the pointer moved");
      break;
    }
    do {
      area = (area + 1) % 14;
    } while (resources::kPaintingAreas[area].index == app.colourIndex);

    // The pointer moves at a random moment of the next frame period, while the loop waits or draws.
    heardAt = 0;
    armed = true;
    app.updatedAt = 0;
    hand.moveAt(Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                    std::chrono::duration<double>(phase(random) / 60.0)),
                windowX + resources::kPaintingAreas[area].x, windowY + resources::kPaintingAreas[area].y);
    for (int i = 0; i < 60 && (heardAt.load(std::memory_order_acquire) == 0 || hand.movedAt == 0); ++i)
      runner.frame();
    armed = false;
    if (heardAt == 0 || hand.movedAt == 0) {
      state.SkipWithError("the new colour was never heard");
      break;
    }
    const double seconds = static_cast<double>(heardAt - hand.movedAt) / 1e9 + outputLatency;
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1000.0);
    toUpdate.push_back(static_cast<double>(app.updatedAt - hand.movedAt) / 1e6);
    updateToSound.push_back(static_cast<double>(heardAt - app.updatedAt) / 1e6 + outputLatency * 1000.0);
  }
  sound.setBlockTap(nullptr);
  runner.finish();
  platform::setClock(nullptr);
  if (latencies.empty()) return;
  state.counters["median_ms"] = test::percentile(latencies, 0.5);
  state.counters["p10_ms"] = test::percentile(latencies, 0.1);
  state.counters["p90_ms"] = test::percentile(latencies, 0.9);
  state.counters["min_ms"] = *std::min_element(latencies.begin(), latencies.end());
  state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
  state.counters["outputLatency_ms"] = outputLatency * 1000.0;
  state.counters["toUpdate_median_ms"] = test::percentile(toUpdate, 0.5);
  state.counters["toUpdate_p90_ms"] = test::percentile(toUpdate, 0.9);
  state.counters["updateToSound_median_ms"] = test::percentile(updateToSound, 0.5);
  state.counters["updateToSound_p90_ms"] = test::percentile(updateToSound, 0.9);
  std::vector<double> draws;
  for (std::int64_t n : app.drawNanos) draws.push_back(static_cast<double>(n) / 1e6);
  if (!draws.empty()) state.counters["draw_median_ms"] = test::percentile(draws, 0.5);
  state.counters["drawsBeforeUpdate"] = app.drawsBeforeUpdate;
  state.counters["lookAhead_ms"] = lookAhead * 1000.0;
  state.counters["periodFrames"] = period;
}
void BM_ColourToSound(benchmark::State& state) {
  colourToSound(state, false);
}
BENCHMARK(BM_ColourToSound)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CrossfadeToSound(benchmark::State& state) {
  colourToSound(state, true);
}
BENCHMARK(BM_CrossfadeToSound)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
