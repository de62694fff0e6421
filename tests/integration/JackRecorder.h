#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace test {

// A JACK client of the test's own with two input ports that records what reaches them, as a
// listener at the program's outputs would hear it, and notes when each period arrived.
// Threads: open, connect, close and the readers are the test's; process() and onXrun() run on
// JACK's threads and only copy into storage that open() allocated, publishing through the atomics.
class JackRecorder {
 public:
  using Clock = std::chrono::steady_clock;

  JackRecorder() = default;
  ~JackRecorder();
  JackRecorder(const JackRecorder&) = delete;
  JackRecorder& operator=(const JackRecorder&) = delete;

  // Opens on the named server, with room for `seconds` of sound; false when the server is not there.
  bool open(const std::string& server, double seconds = 120.0);
  // Connects the two given output ports to the recorder's inputs; recording starts with open().
  bool connect(const std::string& leftPort, const std::string& rightPort);
  void close();

  unsigned sampleRate() const { return rate_; }
  std::size_t frames() const { return written_.load(std::memory_order_acquire); }
  // Copies of what was recorded so far.
  std::vector<float> left() const;
  std::vector<float> right() const;
  // The recorded frame that was being heard at `when` (clamped to the recording); and back.
  std::size_t frameAt(Clock::time_point when) const;
  Clock::time_point timeOfFrame(std::size_t frame) const;
  // Where the recording broke: the frames at which JACK reported an xrun or skipped cycles. What
  // surrounds them is the machine's dropout, not the sound that was played.
  std::vector<std::size_t> breaks() const;
  // Which recorded frames can be judged: those more than `marginSeconds` from every break.
  std::vector<bool> judgeable(double marginSeconds = 0.2) const;

 private:
  static int process(jack_nframes_t frames, void* self);
  static int onXrun(void* self);
  void noteBreak(std::size_t frame);

  jack_client_t* client_ = nullptr;
  jack_port_t* in_[2] = {nullptr, nullptr};
  unsigned rate_ = 0;
  std::vector<float> samples_[2];
  std::atomic<std::size_t> written_{0};
  // When each period came, as (first frame, steady-clock nanoseconds): one entry per period.
  std::vector<std::pair<std::size_t, std::int64_t>> periods_;
  std::atomic<std::size_t> periodCount_{0};
  std::vector<std::size_t> breaks_;
  std::atomic<std::size_t> breakCount_{0};
  jack_nframes_t lastCycleStart_ = 0;
  jack_nframes_t lastFrames_ = 0;
};

}  // namespace test
