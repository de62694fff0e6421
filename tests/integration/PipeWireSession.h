#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

namespace test {

// A private PipeWire of the test's own: its own runtime folder (mode 0700), its own D-Bus session
// bus, then pipewire, wireplumber and pipewire-pulse, and a null sink as the default output, whose
// monitor a recorder hears. Clients reach it only through environment(), so the machine's own
// session, if any, is never met. Stopped, with its folder, when it goes.
class PipeWireSession {
 public:
  static constexpr const char* kSink = "vireplex_test_sink";

  PipeWireSession() = default;
  ~PipeWireSession();
  PipeWireSession(const PipeWireSession&) = delete;
  PipeWireSession& operator=(const PipeWireSession&) = delete;

  // False, with every part's output in log(), when it did not come up within a minute.
  bool start();
  void stop();
  // Ends pipewire, wireplumber and pipewire-pulse abruptly (SIGKILL, as a crash would), leaving the
  // bus and the folder; restartServers() brings them back there, without a sink until addSink(), as
  // a desktop's server answers before its cards are in the graph. Both of these are false, with the
  // log, when what they wait for did not come within a minute.
  void killServers();
  bool restartServers();
  // The null sink, made the default, once PipeWire's JACK lists its ports.
  bool addSink();
  // When the PulseAudio server last began to answer (pactl info) after its servers started.
  std::chrono::steady_clock::time_point pulseAnswered() const { return pulseAnswered_; }
  std::string log() const;

  // "NAME=value" entries that lead a client here (runtime folder, bus, PulseAudio server).
  std::vector<std::string> environment() const;
  // Runs a PipeWire or PulseAudio command-line client (pactl, pw-metadata...) against this session.
  RunResult client(const std::vector<std::string>& argv) const;
  // Sets a key of the "settings" metadata (clock.force-quantum, clock.force-rate...).
  bool setSetting(const std::string& key, const std::string& value) const;
  // The value of a key of the "settings" metadata, or empty.
  std::string setting(const std::string& key) const;
  // The JACK ports PipeWire's JACK shows (pw-jack jack_lsp).
  std::string jackPorts() const;
  const std::string& folder() const { return folder_; }

 private:
  bool bringUp();
  bool startServers();
  // False, with the client's output in the log, when it failed.
  bool step(const std::string& what, const RunResult& result);

  std::string folder_;
  std::vector<std::pair<std::string, std::string>> logs_;  // part, file
  std::chrono::steady_clock::time_point pulseAnswered_{};
  int starts_ = 0;  // of the servers, each logged apart
  ChildProcess bus_, pipewire_, wireplumber_, pulse_;
};

// Records the session's null sink as a listener would hear it (pw-record of its monitor, float
// stereo at 48 kHz), and places each recorded frame on the test's clock from when it arrived.
// Threads: every member is the test's; a watcher of its own notes the arrivals.
class SinkRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr unsigned kRate = 48000;

  SinkRecorder() = default;
  ~SinkRecorder();
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  // The recorder asks for 1024-frame periods, PipeWire's own default, so it changes no quantum.
  bool start(const PipeWireSession& session, const std::string& file);
  void stop();
  std::size_t frames() const;
  // Copies of what was recorded so far.
  std::vector<float> left() const;
  std::vector<float> right() const;
  // The frame heard at `when`, and back. A frame cannot arrive before it was heard: each arrival,
  // less the frames before it since a frame, bounds when that frame was heard, and the tightest
  // bound of the arrivals in the half second after it is taken (off by the watcher's 2 ms look at
  // most, plus PipeWire's hand-over). Only arrivals near a frame count, since a cycle the graph
  // dropped leaves no frames behind and the recording is then shorter than the time it spans.
  std::size_t frameAt(Clock::time_point when) const;
  Clock::time_point timeOfFrame(std::size_t frame) const;
  // The wall time from the first arrival to the last, against the frames recorded in it.
  double secondsSpanned() const;

 private:
  void watch();

  std::string file_;
  ChildProcess process_;
  std::thread watcher_;
  std::atomic<bool> watching_{false};
  mutable std::mutex mutex_;
  // Each look that found frames: the first of them, and when.
  std::vector<std::pair<std::size_t, Clock::time_point>> arrivals_;
  std::size_t seen_ = 0;  // frames in the file at the last look
};

}  // namespace test
