// What each frame of a video or a camera costs on the video's own thread: the cover to 805 x 800 from
// the source's size, and the painting's readings built from the covered frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/video/VideoSource.h"
#include "src/colour/PixelReadings.h"

namespace {

std::vector<std::uint8_t> gradient(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>((x + y) & 0xff);
    }
  return rgb;
}

void coverFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> source = gradient(width, height);
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    platform::coverScale(source.data(), width, height, width * 3, 805, 800, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(coverFrame)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

void readingsOfAFrame(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = gradient(805, 800);
  for (auto _ : state) {
    PixelReadings readings;
    readings.build(frame.data(), 805, 800, 3);
    benchmark::DoNotOptimize(readings.hueColumn(0));
  }
}
BENCHMARK(readingsOfAFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
