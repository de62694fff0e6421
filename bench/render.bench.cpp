// Offline rendering: one minute of horizontal sweep with octave banks 1 and 3 on and MIDI out, played
// through the instrument without a window or sound card into a WAV and a MIDI file. Target: under
// 6 s, ten times faster than real time.
#include "src/Render.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <fstream>

#include "src/CommandLine.h"
#include "src/ofApp.h"

namespace {

void BM_RenderOneMinute(benchmark::State& state) {
  namespace fs = boost::filesystem;
  const fs::path folder = fs::temp_directory_path() / fs::unique_path("vireplex-render-%%%%%%");
  fs::create_directories(folder);
  std::ofstream((folder / "sweep.performance").string()) << "vireplex performance 1\n"
                                                            "octaves 1 0 1 0 0 0 0 0\n"
                                                            "mode horizontal\n"
                                                            "midi on\n"
                                                            "speed 0.5\n"
                                                            "frames 3600\n"
                                                            "end\n";
  CommandLine options;
  options.renderPerformance = (folder / "sweep.performance").string();
  options.wavOut = (folder / "sweep.wav").string();
  options.midiOut = (folder / "sweep.mid").string();
  for (auto _ : state) {
    ofApp app;
    if (renderPerformance(app, options) != 0) state.SkipWithError("the render failed");
  }
  state.counters["xRealTime"] =
      benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove_all(folder);
}
BENCHMARK(BM_RenderOneMinute)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
