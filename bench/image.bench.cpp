#include "platform/window/Image.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <string>

#include "platform/core/Colour.h"

namespace {

// Pictures made once per run, beside nothing else: a 100-megapixel photograph's size, and long thin
// ones whose covering scale is large.
std::string picture(int width, int height) {
  namespace fs = boost::filesystem;
  static const std::string folder = [] {
    const fs::path path = fs::temp_directory_path() / fs::unique_path("vireplex-image-bench-%%%%%%");
    fs::create_directories(path);
    return path.string();
  }();
  const std::string file = folder + "/" + std::to_string(width) + "x" + std::to_string(height) + ".png";
  if (fs::exists(file)) return file;
  // Made by a child process, so that making it does not count in this one's peak memory.
  const pid_t child = ::fork();
  if (child == 0) {
    platform::Image image;
    image.allocate(width, height, platform::ImageType::Colour);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        image.setColor(x, y, platform::Colour(x * 255 / width, y * 255 / height, (x ^ y) & 255));
      }
    }
    ::_exit(image.save(file) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return file;
}

// A picture made into the painting, as a player's own picture is; peak resident memory of the whole
// process afterwards (run one size at a time, --benchmark_filter, for each one's own peak).
void BM_CoverThePainting(benchmark::State& state) {
  const std::string file = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  bool shown = false;
  for (auto _ : state) {
    platform::Image image;
    std::string reason;
    shown = image.loadCovering(file, 805, 800, platform::Colour(0, 0, 0), 100000000, reason);
    benchmark::DoNotOptimize(image);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["shown"] = shown;
  state.counters["peakRssMB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_CoverThePainting)
    ->Args({100000, 100})
    ->Args({60000, 30})
    ->Args({20, 100000})
    ->Args({10000, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
