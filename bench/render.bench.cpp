// Offline rendering: one minute of horizontal sweep with octave banks 1 and 3 on and MIDI out, played
// through the instrument without a window or sound card into a WAV and a MIDI file. Target: under
// 6 s, ten times faster than real time.
#include "src/performance/Render.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <string>

#include "src/app/CommandLine.h"
#include "src/app/ofApp.h"
#include "tests/support/MidiFileReader.h"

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

std::size_t midiMessageCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return test::readMidiFile(d).messages.size();
}

// The same sweep stretched to N minutes: every message it makes is in the file, so the count grows
// with the length (a paced port in between once lost most of a long render's).
void BM_RenderMidiMessages(benchmark::State& state) {
  namespace fs = boost::filesystem;
  const fs::path folder = fs::temp_directory_path() / fs::unique_path("vireplex-render-%%%%%%");
  fs::create_directories(folder);
  const long minutes = state.range(0);
  std::ofstream((folder / "sweep.performance").string()) << "vireplex performance 1\n"
                                                            "octaves 1 0 1 0 0 0 0 0\n"
                                                            "mode horizontal\n"
                                                            "midi on\n"
                                                            "speed 0.5\n"
                                                            "frames "
                                                         << minutes * 3600 << "\nend\n";
  CommandLine options;
  options.renderPerformance = (folder / "sweep.performance").string();
  options.midiOut = (folder / "sweep.mid").string();
  for (auto _ : state) {
    ofApp app;
    if (renderPerformance(app, options) != 0) state.SkipWithError("the render failed");
  }
  state.counters["messages"] = static_cast<double>(midiMessageCount(options.midiOut));
  state.counters["perMinute"] = static_cast<double>(midiMessageCount(options.midiOut)) / minutes;
  fs::remove_all(folder);
}
BENCHMARK(BM_RenderMidiMessages)->Arg(10)->Arg(30)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
