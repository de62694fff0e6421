#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

// Where the mix goes: the system's audio output through RtAudio (a JACK server when one runs,
// else PulseAudio, else ALSA), or, with no device at all, a clock of our own that asks for blocks
// at the same fixed rate, so the mix goes on and can still be recorded.
class SoundDevice {
 public:
  // Fills `frames` interleaved stereo frames of float samples; called on the device's thread.
  using Render = std::function<void(float* stereo, std::size_t frames)>;

  // A rate every card and server we meet takes; JACK and PulseAudio may impose their own.
  static constexpr unsigned kPreferredRate = 48000;
  // Blocks of 5 ms, at most three of them queued ahead, where the backend lets us choose.
  static constexpr double kBlockSeconds = 0.005;
  static constexpr unsigned kBlocksAhead = 3;

  SoundDevice();
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Opens the first output that answers; `clientName` names the program to JACK. Nothing is
  // rendered until start(). With no output found, hasOutput() is false and the clock stands in.
  void open(const std::string& clientName);
  void start(Render render);
  // Stops asking for blocks and lets the output go; the render function is not called afterwards.
  void close();

  bool hasOutput() const { return api_ != Api::None; }
  unsigned sampleRate() const { return rate_; }
  // Frames per device callback.
  std::size_t periodFrames() const { return period_; }
  // What the output reports between a sample handed over and its being heard, in seconds.
  double outputLatencySeconds() const { return latencySeconds_; }
  // "jack", "pulse", "alsa" or "none".
  std::string apiName() const;

 private:
  enum class Api { None, Jack, Pulse, Alsa };
  struct Stream;

  bool tryOpen(Api api, const std::string& clientName);
  void runClock();
  static int callback(void* out, void* in, unsigned frames, double time, unsigned status, void* self);

  Api api_ = Api::None;
  unsigned rate_ = kPreferredRate;
  std::size_t period_ = 0;
  double latencySeconds_ = 0.0;
  Render render_;
  std::unique_ptr<Stream> stream_;
  std::thread clock_;
  std::atomic<bool> clockRunning_{false};
};

}  // namespace platform
