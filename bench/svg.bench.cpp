/*
 * Times the SVG reader on drawings made up here. One benchmark writes two sweep files to a
 * temporary folder before timing starts, then loads both from disk and resamples their outlines
 * each round. The other parses a single long path straight from memory at four sizes, so disk
 * access plays no part in how its time grows.
 */
#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/svg/VectorDrawing.h"

namespace {

// A sweep over an 800 x 800 painting like the default drawings: 40 straight passes joined by
// half-circle turns, in vertical or horizontal passes.
std::string sweepDrawing(bool vertical) {
  std::string d = "M10 10";
  for (int pass = 0; pass < 40; ++pass) {
    const bool forward = pass % 2 == 0;
    if (vertical) {
      d += forward ? " V790" : " V10";
      // Turns alternate their sweep flag so each bulges outwards, reaching 800 or 0. They step 20
      // across and follow all but the last pass, which therefore lies at 10 + 39 * 20 = 790.
      if (pass < 39) d += forward ? " a10 10 0 0 0 20 0" : " a10 10 0 0 1 20 0";
    } else {
      d += forward ? " H790" : " H10";
      if (pass < 39) d += forward ? " a10 10 0 0 1 0 20" : " a10 10 0 0 0 0 20";
    }
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"805\" height=\"800\"><path d=\"" + d +
         "\"/></svg>";
}

struct Files {
  Files() {
    namespace fs = boost::filesystem;
    root = (fs::temp_directory_path() / fs::unique_path("vireplex-svg-bench-%%%%%%")).string();
    fs::create_directories(root);
    vertical = root + "/vline.svg";
    horizontal = root + "/hline.svg";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything loads it.
    std::ofstream(vertical) << sweepDrawing(true);
    std::ofstream(horizontal) << sweepDrawing(false);
  }
  ~Files() { boost::filesystem::remove_all(root); }
  std::string root, vertical, horizontal;
};

void BM_LoadAndResampleBothSweeps(benchmark::State& state) {
  Files files;
  std::size_t points = 0;
  for (auto _ : state) {
    // Reset each round, so the counter reports one round's points whatever the iteration count.
    points = 0;
    for (const std::string& name : {files.vertical, files.horizontal}) {
      platform::VectorDrawing drawing;
      drawing.load(name);
      for (const platform::VectorPath& path : drawing.paths()) {
        for (const platform::Polyline& line : path.outline) points += line.getResampledBySpacing(1).size();
      }
    }
    benchmark::DoNotOptimize(points);
  }
  state.counters["resampledPoints"] = static_cast<double>(points);
}
BENCHMARK(BM_LoadAndResampleBothSweeps)->Unit(benchmark::kMillisecond);

// One path of the given size in kilobytes of path data, as editors write it: short relative
// segments. The time must grow with the size, not with its square.
void BM_ReadPathData(benchmark::State& state) {
  std::string d = "M1 1";
  // Each segment adds 8 bytes: 500 asks for 500000 and gets 4 + 62499 * 8 = 499996.
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1000;
  while (d.size() + 8 <= bytes) d += " l0.5 -1";
  const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"" + d + "\"/></svg>";
  std::size_t points = 0;
  for (auto _ : state) {
    const std::vector<platform::VectorPath> paths = platform::parseVectorDrawing(text, "bench.svg");
    points = paths.empty() ? 0 : paths[0].outline[0].size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
  // With linear parsing, bytes per second stays roughly level across the sizes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadPathData)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
