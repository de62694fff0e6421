// MIDI sends through the real port. Run by hand with a JACK server up, e.g.
//   jackd -n bench -d dummy &  JACK_DEFAULT_SERVER=bench ./bench_MidiOutput
// (or on a system with an ALSA sequencer).
#include <benchmark/benchmark.h>

#include "src/ofApp.h"

namespace {

bool openPort(ofApp& app, benchmark::State& state) {
  if (app.midiOut.openVirtualPort("Vireplex MIDI Out")) return true;
  state.SkipWithError("no MIDI service: start a JACK server first");
  return false;
}

void BM_MidiPanic(benchmark::State& state) {
  ofApp app;
  if (!openPort(app, state)) return;
  for (auto _ : state) app.midiPanic();
}
BENCHMARK(BM_MidiPanic)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SendMidiNotesAllBanks(benchmark::State& state) {
  ofApp app;
  if (!openPort(app, state)) return;
  app.octaveStates.assign(8, 1);
  app.anyOctaveActive = app.midiOutOn = app.saturationOut = app.panOut = true;
  app.sonicFrequency = 38.73f;
  app.brightness = 200.0f;
  app.saturation = 150.0f;
  app.scanX = 400;
  app.edgeMargin = 10;
  for (auto _ : state) {
    app.noteTrigger = true;
    app.sendMidiNotes();
  }
}
BENCHMARK(BM_SendMidiNotesAllBanks)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
