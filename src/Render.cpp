/*
 * Replays a recorded performance through the app without live output and writes the resulting
 * sound and MIDI to files. A hand-set clock, an offline sound backend and a port that discards its
 * messages are installed before the app is set up. For each frame the mix is rendered up to the
 * frame's time, then the events are replayed, the clock is moved and the app is updated. Sound and
 * messages reach the recorder through taps, which are in place only while the frames run.
 */
#include "src/Render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Clock.h"
#include "platform/MidiOut.h"
#include "platform/SoundSystem.h"
#include "src/CommandLine.h"
#include "src/Performance.h"
#include "src/ofApp.h"

namespace {

// The port of a render: open, taking everything, seen by nobody.
class UnseenPort : public platform::MidiBackend {
 public:
  bool openVirtualPort(const std::string&, const std::string&, std::string&) override { return true; }
  void closePort() override {}
  // The bytes are dropped here; the recorder gets its copy from the send tap.
  bool sendMessage(const std::vector<unsigned char>&, std::string&) override { return true; }
};

int failure(const std::string& line) {
  std::fprintf(stderr, "vireplex: %s\n", line.c_str());
  return 1;
}

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" rather than "0:60"; negative
// times read "0:00".
std::string clockText(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// One line redrawn in place on a terminal; nothing at all otherwise.
class Progress {
 public:
  explicit Progress(double total) : total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}
  void show(double done) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // Limits redrawing to ten times a second, except that a finished bar is drawn at once.
    if (now - shown_ < std::chrono::milliseconds(100) && done < total_) return;
    shown_ = now;
    const double fraction = total_ > 0.0 ? std::min(1.0, done / total_) : 1.0;
    const double spent = std::chrono::duration<double>(now - began_).count();
    // Assumes the pace so far holds: a quarter done after 10 seconds leaves 10 * 0.75 / 0.25 = 30
    // seconds.
    const double left = fraction > 0.0 ? spent * (1.0 - fraction) / fraction : 0.0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    // The first frames wait for the sounds to decode; they tell nothing of the pace yet.
    const std::string estimate = fraction < 0.02 ? "-:--" : clockText(left);
    std::fprintf(stderr, "\r[%s%s] %s of %s rendered, about %s left ", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), clockText(done).c_str(),
                 clockText(total_).c_str(), estimate.c_str());
    std::fflush(stderr);
  }
  void finish() {
    if (!terminal_) return;
    show(total_);
    std::fputc('\n', stderr);
  }

 private:
  double total_;
  bool terminal_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_{};
};

}  // namespace

int renderPerformance(ofApp& app, const CommandLine& options) {
  const std::string& path = options.renderPerformance;
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("cannot read the performance \"" + path + "\"");
  std::ostringstream text;
  text << in.rdbuf();
  Performance performance;
  std::string error;
  if (!parsePerformance(text.str(), performance, error)) return failure(path + ": " + error);

  // The platform is given a pointer to this local, so each return from here on first sets the
  // clock back to null.
  platform::ManualClock clock;
  clock.setSeconds(performance.state.startSeconds);
  platform::setClock(&clock);
  platform::SoundSystem& sound = platform::SoundSystem::instance();
  sound.setBackend(platform::makeOpenAlSoundBackend(platform::SoundOutput::Offline));
  app.midiOut.setBackend(std::make_unique<UnseenPort>());

  app.applyCommandLine(options);
  app.setup();
  // Finds the first event naming a control the panel lacks; without a panel, every control event
  // counts as unknown. It has to run after setup and before the recorder starts, so a bad name
  // ends the render with no recording begun.
  auto unknownControl = [&app](const std::vector<PerformanceEvent>& events) -> const PerformanceEvent* {
    for (const PerformanceEvent& e : events) {
      if (e.kind == PerformanceEvent::Kind::Control && !(app.gui && app.gui->getWidget(e.name))) return &e;
    }
    return nullptr;
  };
  const PerformanceEvent* unknown = unknownControl(performance.trailing);
  // Searched after the trailing events so that a hit in a frame, which is replayed earlier,
  // replaces theirs in the message.
  for (const PerformanceFrame& frame : performance.frames) {
    if (const PerformanceEvent* e = unknownControl(frame.events)) {
      unknown = e;
      break;
    }
  }
  if (unknown) {
    platform::setClock(nullptr);
    return failure(path + ": line " + std::to_string(unknown->line) +
                   ": expected the name of a control of the panel, found \"" + unknown->name + "\"");
  }
  app.applyPerformanceState(performance.state);
  sound.waitForDecodes();

  // The recorder and the sample count below must share this rate, or sound and frame times drift
  // apart.
  const unsigned rate = sound.hasDevice() ? sound.backend().sampleRate() : 48000u;
  // Not the instrument's own recorder, which its update would end frames of as well.
  Recorder recorder;
  if (!recorder.start({options.wavOut, options.midiOut, ""}, performance.state, rate)) {
    platform::setClock(nullptr);
    return failure(recorder.error());
  }
  sound.setBlockTap(
      [&recorder](const float* stereo, std::size_t frames, unsigned) { recorder.audio(stereo, frames); });
  app.midiOut.setSendTap(
      [&app, &recorder](const std::vector<unsigned char>& bytes) { recorder.midi(bytes, app.frameSeconds); });

  // The mix is rendered in whole samples between frame times counted from the start, so no frame's
  // rounding carries over into the next.
  const double start = performance.state.startSeconds;
  std::int64_t rendered = 0;
  std::vector<float> block;
  auto renderUntil = [&](double seconds) {
    // At 44100 a second, frames 1/64 second apart are 689.0625 samples long; the sixteenth ends at
    // exactly 11025, where adding up rounded lengths would give 11024.
    const std::int64_t until = std::llround((seconds - start) * rate);
    while (rendered < until) {
      // A gap of 10000 samples goes out as 4096, 4096 and 1808; each sample takes two floats, left
      // and right.
      const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(until - rendered, 4096));
      block.resize(2 * n);
      if (!sound.renderFrames(block.data(), n)) {
        // No mixer at all: the mix is silence, as long as the performance.
        std::fill(block.begin(), block.end(), 0.0f);
        recorder.audio(block.data(), n);
      }
      // Frames far apart would pass what the recorder's ring holds.
      recorder.writeAudio();
      rendered += static_cast<std::int64_t>(n);
    }
  };

  Progress progress(performance.endSeconds - start);
  int status = 0;
  for (const PerformanceFrame& frame : performance.frames) {
    // Rendering comes first, so the stretch before this frame sounds as the previous frame left
    // it, and whatever the events and the update change is heard from this frame's time on.
    renderUntil(frame.seconds);
    // Events are replayed while the clock still shows the previous frame's time, or the start time
    // for the first frame.
    for (const PerformanceEvent& e : frame.events) app.replayEvent(e, error);
    clock.setSeconds(frame.seconds);
    app.update();
    // What this frame asked to decode is there for the next, as fast as the machine goes.
    sound.waitForDecodes();
    if (!recorder.frame(frame.seconds, app.scanX, app.scanY, app.scanModeName())) {
      status = failure(recorder.error());
      // Leaves only the loop: the trailing events and the recorder's stop are skipped, but the
      // teardown below still runs.
      break;
    }
    progress.show(frame.seconds - start);
  }
  if (status == 0) {
    // These come after the last frame, so no update follows them; the mix then runs on to the end
    // of the performance.
    for (const PerformanceEvent& e : performance.trailing) app.replayEvent(e, error);
    renderUntil(performance.endSeconds);
    if (!recorder.stop(performance.endSeconds)) status = failure(recorder.error());
    progress.finish();
  }
  // The taps refer to the local recorder, so they are removed before it goes away, and before the
  // shutdown, so nothing sent while closing is recorded.
  sound.setBlockTap(nullptr);
  app.midiOut.setSendTap(nullptr);
  sound.shutdown();
  app.midiOut.closePort();
  platform::setClock(nullptr);
  return status;
}
