// Sampling the colour under the scan point, against the ways it was done before (copying and
// cropping the painting; reading every pixel of the window afresh) and against the floor of any
// sampler that keeps the specified sums: the three running sums alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files/DataPath.h"
#include "platform/window/Image.h"
#include "src/app/ofApp.h"

namespace {

ofApp& appWithPainting() {
  static ofApp* app = [] {
    auto* a = new ofApp;
    a->painting.load(std::string(VIREPLEX_RESOURCES_DIR) + "/Lumenfield2.jpg");
    a->painting.resize(805, 800);
    a->paintingReadings.follow(a->painting);  // as start-up does, not in the first timed sample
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
BENCHMARK(BM_SetColor)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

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
BENCHMARK(BM_SetColorByCopyAndCrop)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The sampler as it was before the readings were kept: every pixel of the window read from the
// painting and its readings worked out afresh, at every sample. Kept as the reference.
void setColorReadingPixels(ofApp& app, int x, int y) {
  app.scanX = x;
  app.scanY = y;
  if (x == app.lastSampleX && y == app.lastSampleY) return;
  const platform::Image& painting = app.painting;
  const int left = app.scanX - app.sampleWidth / 2;
  const int top = app.scanY - app.sampleHeight / 2;
  const int x0 = std::max(0, left), x1 = std::min(painting.getWidth(), left + app.sampleWidth);
  const int y0 = std::max(0, top), y1 = std::min(painting.getHeight(), top + app.sampleHeight);
  app.hueSum = app.saturationSum = app.brightnessSum = 0.0f;
  int count = 0;
  const std::uint8_t* pixels = painting.pixels().data();
  const int channels = painting.channels();
  const std::size_t stride = static_cast<std::size_t>(painting.getWidth()) * channels;
  const int green = channels >= 3 ? 1 : 0, blue = channels >= 3 ? 2 : 0;
  for (int px = x0; px < x1; ++px) {
    const std::uint8_t* p = pixels + static_cast<std::size_t>(px) * channels + y0 * stride;
    for (int py = y0; py < y1; ++py, p += stride) {
      float h, s, v;
      platform::Colour::readHsb(p[0], p[green], p[blue], h, s, v);
      app.hueSum += h;
      app.saturationSum += s;
      app.brightnessSum += v;
      ++count;
    }
  }
  if (count > 0) {
    const float n = static_cast<float>(count);
    app.sampledColour.setHsb(app.hueSum / n, app.saturationSum / n, app.brightnessSum / n, 255.0f);
    app.hue = app.sampledColour.getHue();
    app.saturation = app.sampledColour.getSaturation();
    app.brightness = app.sampledColour.getBrightness();
    const bool unchanged = app.lastTriggerHue >= app.hue - app.hueChangeStep &&
                           app.lastTriggerHue <= app.hue + app.hueChangeStep &&
                           app.lastTriggerSaturation >= app.saturation - app.saturationChangeStep &&
                           app.lastTriggerSaturation <= app.saturation + app.saturationChangeStep;
    if (!unchanged && app.brightness >= 10.0f) {
      app.noteTrigger = true;
      app.lastTriggerHue = app.hue;
      app.lastTriggerSaturation = app.saturation;
    }
  }
  app.lastSampleX = app.scanX;
  app.lastSampleY = app.scanY;
}

void BM_SetColorReadingPixels(benchmark::State& state) {
  ofApp& app = appWithPainting();
  app.sampleWidth = app.sampleHeight = static_cast<int>(state.range(0));
  int x = 100;
  for (auto _ : state) {
    x = x >= 700 ? 100 : x + 1;
    setColorReadingPixels(app, x, 400);
    benchmark::DoNotOptimize(app.hue);
  }
}
BENCHMARK(BM_SetColorReadingPixels)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The floor: nothing but the three running sums, in order, over size x size precomputed floats
// (the painting's own readings of one window, column by column).
void BM_RunningSumsFloor(benchmark::State& state) {
  ofApp& app = appWithPainting();
  const int size = static_cast<int>(state.range(0));
  std::vector<float> hues, saturations, brightnesses;
  for (int px = 400 - size / 2; px < 400 - size / 2 + size; ++px) {
    for (int py = 400 - size / 2; py < 400 - size / 2 + size; ++py) {
      float h, s, v;
      const platform::Colour c = app.painting.getColor(px, py);
      platform::Colour::readHsb(c.r, c.g, c.b, h, s, v);
      hues.push_back(h);
      saturations.push_back(s);
      brightnesses.push_back(v);
    }
  }
  const std::size_t n = hues.size();
  for (auto _ : state) {
    const float* hp = hues.data();
    const float* sp = saturations.data();
    const float* vp = brightnesses.data();
    // The values are opaque to the compiler, so the sums are worked out at every iteration.
    benchmark::DoNotOptimize(hp);
    benchmark::DoNotOptimize(sp);
    benchmark::DoNotOptimize(vp);
    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      hue += hp[i];
      saturation += sp[i];
      brightness += vp[i];
    }
    benchmark::DoNotOptimize(hue);
    benchmark::DoNotOptimize(saturation);
    benchmark::DoNotOptimize(brightness);
  }
}
BENCHMARK(BM_RunningSumsFloor)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// What the readings cost once, when the painting is loaded or replaced.
void BM_BuildPaintingReadings(benchmark::State& state) {
  ofApp& app = appWithPainting();
  PixelReadings readings;
  platform::Image painting = app.painting;
  for (auto _ : state) {
    painting.setColor(0, 0, app.painting.getColor(0, 0));  // a new state of the painting each time
    readings.follow(painting);
    benchmark::DoNotOptimize(readings.hueColumn(0));
  }
  state.counters["tableMB"] = static_cast<double>(readings.bytes()) / 1e6;
}
BENCHMARK(BM_BuildPaintingReadings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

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
BENCHMARK(BM_GridSamplingFrame)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
