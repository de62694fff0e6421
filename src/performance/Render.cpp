#include "src/performance/Render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/Clock.h"
#include "platform/core/Strings.h"
#include "platform/files/BoundedFile.h"
#include "platform/midi/MidiOut.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundSystem.h"
#include "src/app/CommandLine.h"
#include "src/app/ofApp.h"
#include "src/files/PlayerFiles.h"
#include "src/performance/Performance.h"

namespace {

int failure(const std::string& line) {
  std::fprintf(stderr, "vireplex: %s\n", line.c_str());
  return 1;
}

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
    if (now - shown_ < std::chrono::milliseconds(100) && done < total_) return;
    shown_ = now;
    const double fraction = total_ > 0.0 ? std::min(1.0, done / total_) : 1.0;
    const double spent = std::chrono::duration<double>(now - began_).count();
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

std::string quoted(const std::string& path) {
  return "\"" + platform::printableText(path) + "\"";
}

// Nobody watches a render: a file it was told to use and cannot is the end of it, before anything
// is written. Empty when every one can be used.
std::string refusedInput(const CommandLine& options, platform::Image& painting) {
  if (!options.picture.empty()) {
    // Made the painting as setup would, and kept: a render decodes its picture once.
    const std::string reason = paintingRefusal(options.picture, &painting, ofApp::windowBackground());
    if (!reason.empty()) return quoted(options.picture) + " cannot be the painting: " + reason;
  }
  if (!options.soundsFolder.empty()) {
    const std::string reason = soundsFolderRefusal(options.soundsFolder);
    if (!reason.empty())
      return "the sounds folder " + quoted(options.soundsFolder) + " cannot be used: " + reason;
  }
  return "";
}

}  // namespace

int renderPerformance(ofApp& app, const CommandLine& options) {
  const std::string& path = options.renderPerformance;
  std::string error;
  // Only a regular file is opened (a FIFO would hold the render for ever), and only up to the size a
  // performance can have.
  platform::BoundedFile file;
  if (!file.open(path, kPerformanceFile))
    return failure("cannot read the performance " + quoted(path) + ": " + file.reason());
  Performance performance;
  if (!readPerformance(file, performance, error))
    return failure(platform::printableText(path) + ": " + error);
  // A recording made with the player's own picture or sounds plays again with them, unless the
  // command line names others.
  CommandLine inputs = options;
  if (inputs.picture.empty()) inputs.picture = performance.state.painting;
  if (inputs.soundsFolder.empty()) inputs.soundsFolder = performance.state.soundsFolder;
  platform::Image painting;
  const std::string refused = refusedInput(inputs, painting);
  if (!refused.empty()) return failure(refused);

  platform::ManualClock clock;
  clock.setSeconds(performance.state.startSeconds);
  platform::setClock(&clock);
  platform::SoundSystem& sound = platform::SoundSystem::instance();
  sound.setBackend(platform::makeOpenAlSoundBackend(platform::SoundOutput::Offline));
  // A render has no receiver to protect: its MIDI goes straight to the file, every message, in
  // order, at the tick of the frame that made it; no port is opened and no sender thread runs.
  Recorder recorder;
  app.midiOut.sendStraightTo(
      [&app, &recorder](const std::vector<unsigned char>& bytes) { recorder.midi(bytes, app.frameSeconds); });

  app.playerFiles.configure(inputs);
  app.livePainting.renderRecordedFrames();
  if (painting.isAllocated()) app.playerFiles.keepDecoded(app.playerFiles.picture(), std::move(painting));
  app.setup();
  auto unknownControl = [&app](const std::vector<PerformanceEvent>& events) -> const PerformanceEvent* {
    for (const PerformanceEvent& e : events) {
      if (e.kind == PerformanceEvent::Kind::Control && !(app.gui && app.gui->getWidget(e.name))) return &e;
    }
    return nullptr;
  };
  const PerformanceEvent* unknown = unknownControl(performance.trailing);
  for (const PerformanceFrame& frame : performance.frames) {
    if (const PerformanceEvent* e = unknownControl(frame.events)) {
      unknown = e;
      break;
    }
  }
  auto finish = [&app](int status) {
    app.midiOut.sendStraightTo(nullptr);
    platform::setClock(nullptr);
    return status;
  };
  if (unknown) {
    return finish(failure(platform::printableText(path) + ": line " + std::to_string(unknown->line) +
                          ": expected the name of a control of the panel, found " + quoted(unknown->name)));
  }
  app.applyPerformanceState(performance.state);
  sound.waitForDecodes();
  sound.update();  // hands what was decoded to its players, which can then play
  app.resumeSounds(performance.state);

  const unsigned rate =
      sound.hasDevice() ? sound.backend().sampleRate() : platform::SoundDevice::kPreferredRate;
  if (!recorder.start({options.wavOut, options.midiOut, ""}, performance.state, rate))
    return finish(failure(recorder.error()));
  sound.setBlockTap([&recorder](const float* stereo, std::size_t frames, unsigned, std::uint64_t) {
    recorder.audio(stereo, frames);
  });

  // A recording says at which sample of its WAV each frame's changes were first heard: the mix is
  // rendered up to there, and the changes are heard from there, as they were live. A frame that
  // changed nothing renders nothing. Without those samples (a file written by hand, or by an older
  // version) the mix is rendered in whole samples between frame times counted from the start, so no
  // frame's rounding carries over into the next. Each block is written as it comes, however far
  // apart the frames are.
  const double start = performance.state.startSeconds;
  std::int64_t rendered = 0;
  std::vector<float> block;
  auto renderToSample = [&](std::int64_t until) {
    while (rendered < until) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(until - rendered, 4096));
      block.resize(2 * n);
      if (!sound.renderFrames(block.data(), n)) {
        // No mixer at all: the mix is silence, as long as the performance.
        std::fill(block.begin(), block.end(), 0.0f);
        recorder.audio(block.data(), n);
      }
      rendered += static_cast<std::int64_t>(n);
      // Frames far apart would pass what the recorder's ring holds, and memory.
      if (!recorder.flush()) return false;
    }
    return true;
  };
  auto renderUntil = [&](double seconds) { return renderToSample(std::llround((seconds - start) * rate)); };
  auto renderBefore = [&](const PerformanceFrame& frame, std::int64_t k) {
    if (frame.sample >= 0 && k == 0) return renderToSample(frame.sample);
    return performance.samplesGiven || renderUntil(frame.secondsOf(k));
  };

  Progress progress(performance.endSeconds - start);
  int status = 0;
  for (const PerformanceFrame& frame : performance.frames) {
    for (std::int64_t k = 0; k < frame.count && status == 0; ++k) {
      const double seconds = frame.secondsOf(k);
      if (!renderBefore(frame, k)) {
        status = failure(recorder.error());
        break;
      }
      if (k == 0) {
        app.livePainting.replayCameraReadings(frame.camera);
        for (const PerformanceEvent& e : frame.events) app.replayEvent(e, error);
        app.livePainting.showRecordedFrame(frame.videoNanos);
      }
      clock.setSeconds(seconds);
      app.update();
      // What this frame asked to decode is there for the next, as fast as the machine goes.
      sound.waitForDecodes();
      if (!recorder.frame(seconds, app.scanX, app.scanY, app.scanModeName(), app.livePainting.mediaNanos())) {
        status = failure(recorder.error());
        break;
      }
      progress.show(seconds - start);
    }
    if (status != 0) break;
  }
  if (status == 0) {
    for (const PerformanceEvent& e : performance.trailing) app.replayEvent(e, error);
    const bool ended = performance.endSample >= 0 ? renderToSample(performance.endSample)
                                                  : renderUntil(performance.endSeconds);
    if (!ended || !recorder.stop(performance.endSeconds)) status = failure(recorder.error());
    progress.finish();
  }
  sound.setBlockTap(nullptr);
  sound.shutdown();
  return finish(status);
}
