// MIDI sends through the real port. Run by hand with a JACK server up, e.g.
//   jackd -n bench -d dummy &  JACK_DEFAULT_SERVER=bench ./bench_MidiOutput
// (or on a system with an ALSA sequencer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "src/app/ofApp.h"

namespace {

// A click or a colour change sends into an idle port: let the sender pass on what was queued
// between two rounds, so that each round times what the frame spends, not a queue backed up.
void letTheServerDrain(ofApp& app, benchmark::State& state) {
  state.PauseTiming();
  app.midiOut.flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  state.ResumeTiming();
}

bool openPort(ofApp& app, benchmark::State& state) {
  if (app.midiOut.openVirtualPort("Vireplex MIDI Out")) return true;
  state.SkipWithError("no MIDI service: start a JACK server first");
  return false;
}

void BM_MidiPanic(benchmark::State& state) {
  ofApp app;
  if (!openPort(app, state)) return;
  for (auto _ : state) {
    app.midiPanic();
    letTheServerDrain(app, state);
  }
}
BENCHMARK(BM_MidiPanic)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// How long a panic takes to go out whole at the pace receivers can take.
void BM_MidiPanicDelivered(benchmark::State& state) {
  ofApp app;
  if (!openPort(app, state)) return;
  for (auto _ : state) {
    app.midiPanic();
    app.midiOut.flush();
  }
}
BENCHMARK(BM_MidiPanicDelivered)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);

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
    letTheServerDrain(app, state);
  }
}
BENCHMARK(BM_SendMidiNotesAllBanks)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
