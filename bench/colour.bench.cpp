// Sampling the colour under the scan point, against the copy-and-crop way of reaching the window.
#include <benchmark/benchmark.h>

#include "platform/DataPath.h"
#include "platform/Image.h"
#include "src/ofApp.h"

namespace {

ofApp& appWithPainting() {
  static ofApp* app = [] {
    auto* a = new ofApp;
    a->painting.load(std::string(VIREPLEX_RESOURCES_DIR) + "/Lumenfield2.jpg");
    a->painting.resize(805, 800);
    return a;
  }();
  return *app;
}

void BM_SetColor(benchmark::State& state) {
  ofApp& app = appWithPainting();
  app.sampleWidth = app.sampleHeight = static_cast<int>(state.range(0));
  int x = 100;
  for (auto _ : state) {
    x = x >= 700 ? 100 : x + 1;  // a new point every call, so every call samples
    app.setColor(x, 400);
    benchmark::DoNotOptimize(app.hue);
  }
}
BENCHMARK(BM_SetColor)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The window reached by copying the whole painting and cropping the copy.
void BM_SetColorByCopyAndCrop(benchmark::State& state) {
  ofApp& app = appWithPainting();
  const int size = static_cast<int>(state.range(0));
  int x = 100;
  for (auto _ : state) {
    x = x >= 700 ? 100 : x + 1;
    platform::Image window = app.painting;
    window.crop(x - size / 2, 400 - size / 2, size, size);
    float hue = 0, saturation = 0, brightness = 0;
    for (int px = 0; px < window.getWidth(); ++px) {
      for (int py = 0; py < window.getHeight(); ++py) {
        const platform::Colour c = window.getColor(px, py);
        hue += c.getHue();
        saturation += c.getSaturation();
        brightness += c.getBrightness();
      }
    }
    benchmark::DoNotOptimize(hue + saturation + brightness);
  }
}
BENCHMARK(BM_SetColorByCopyAndCrop)->Arg(100)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Stage C: one frame of the vertical sweep (move, then sample under the new point).
void BM_SweepSamplingFrame(benchmark::State& state) {
  ofApp& app = appWithPainting();
  platform::setDataPathRoot(VIREPLEX_RESOURCES_DIR);
  app.sampleWidth = app.sampleHeight = 20;
  app.sweep.setup(0);
  app.sweep.setLumenfieldWidth(805);
  app.sweep.setLumenfieldHeight(800);
  app.sweep.verticalMode();
  for (auto _ : state) {
    app.sweep.update();
    app.sampleSweep();
    benchmark::DoNotOptimize(app.hue);
  }
}
BENCHMARK(BM_SweepSamplingFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Stage D at its worst: all 64 cells on, so every frame samples 64 windows.
void BM_GridSamplingFrame(benchmark::State& state) {
  ofApp& app = appWithPainting();
  app.sampleWidth = app.sampleHeight = static_cast<int>(state.range(0));
  app.gridCells.assign(64, 1);
  for (auto _ : state) {
    app.sampleGrid();
    benchmark::DoNotOptimize(app.hue);
  }
}
BENCHMARK(BM_GridSamplingFrame)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
