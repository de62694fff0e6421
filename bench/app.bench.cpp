// Start-up and frame cost of the whole instrument in a real window (run under Xvfb).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/core/Clock.h"
#include "platform/window/Graphics.h"
#include "platform/window/Window.h"
#include "src/app/ofApp.h"

namespace {

platform::WindowSettings uncapped() {
  platform::WindowSettings settings;
  settings.frameRateCap = 0;
  return settings;
}

// From constructing the application to the first frame on screen: the splash, shown before setup
// (the process exec itself is not counted).
void BM_StartUpToFirstShown(benchmark::State& state) {
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    auto app = std::make_unique<ofApp>();
    const double made = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    platform::AppRunner runner(*app, uncapped());
    if (!runner.start()) {
      state.SkipWithError("no display");
      return;
    }
    state.SetIterationTime(made + runner.firstShownSeconds());
    runner.finish();
    app.reset();
  }
}
BENCHMARK(BM_StartUpToFirstShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->UseManualTime();

// From constructing the application to the instrument's first frame after setup (the process exec
// itself is not counted).
void BM_StartUpToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto app = std::make_unique<ofApp>();
    platform::AppRunner runner(*app, uncapped());
    if (!runner.start()) {
      state.SkipWithError("no display");
      return;
    }
    runner.frame();
    state.PauseTiming();
    runner.finish();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUpToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->UseRealTime();

// The instrument in a window on a manual clock, past its loading phase.
struct RunningApp {
  RunningApp() : runner(app, uncapped()) {
    platform::setClock(&clock);
    started = runner.start();
    clock.setMillis(10001);
    if (started) runner.frame();  // ends the loading phase
  }
  ~RunningApp() {
    runner.finish();
    platform::setClock(nullptr);
  }
  platform::ManualClock clock;
  ofApp app;
  platform::AppRunner runner;
  bool started = false;
};

// One running frame, update plus draw, with the pointer moving so every frame samples.
void BM_RunningFrame(benchmark::State& state) {
  RunningApp r;
  if (!r.started) {
    state.SkipWithError("no display");
    return;
  }
  int x = 100;
  for (auto _ : state) {
    r.clock.advanceMillis(16);
    r.app.mouseMoved(x, 400);
    x = x >= 700 ? 100 : x + 7;
    r.runner.frame();
  }
}
BENCHMARK(BM_RunningFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// One full draw of the window, rendering finished, without the update.
void BM_Draw(benchmark::State& state) {
  RunningApp r;
  if (!r.started) {
    state.SkipWithError("no display");
    return;
  }
  r.app.mouseMoved(400, 400);
  r.runner.frame();
  for (auto _ : state) {
    platform::setupScreen(1280, 800);
    platform::clearBackground(r.app.backgroundColour);
    r.app.draw();
    glFinish();
  }
}
BENCHMARK(BM_Draw)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
