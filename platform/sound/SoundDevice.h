#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Where the player asked the sound to go; left empty, the first output that answers.
struct SoundOutputChoice {
  std::string api;  // "jack", "pipewire", "pulse", "alsa" or "none" (the clock alone); empty: any
  std::string
      device;  // an output of that backend by the name SoundDevice::listOutputs gives; empty: its default
};

// Where the mix goes: the system's audio output (a JACK server when one runs, through libjack; else
// a PipeWire server that answers, through its stream API; else PulseAudio or ALSA through RtAudio),
// or, with no device at all, a clock of our own that asks for blocks at the same fixed rate, so the
// mix goes on and can still be recorded.
//
// Threads: every member function is the main thread's. The render function is called on the
// device's thread or on the clock's, never on two at once, and never after close() returned. The
// rate function is called on the main thread, from service(), while no render runs.
class SoundDevice {
 public:
  // Fills `frames` interleaved stereo frames of float samples. Any count can be asked for: a JACK
  // server changes its period while it runs, and PipeWire hands out its own.
  using Render = std::function<void(float* stereo, std::size_t frames)>;
  // The output now runs at `rate`, not at sampleRate(): the renderer renders at it from the next
  // block on and returns true, or returns false and keeps its own.
  using FollowRate = std::function<bool(unsigned rate)>;

  // A rate every card and server we meet takes; JACK and PulseAudio may impose their own.
  static constexpr unsigned kPreferredRate = 48000;
  // Blocks of 5 ms, at most three of them queued ahead, where the backend lets us choose.
  static constexpr double kBlockSeconds = 0.005;
  static constexpr unsigned kBlocksAhead = 3;
  // How long closing waits for a callback to finish, and for the library to let go, before it
  // leaves them behind: a device that hangs must not hold the program's exit.
  static constexpr std::chrono::milliseconds kCloseWait{1000};
  // How often an output that went away is looked for again.
  static constexpr std::chrono::milliseconds kReopenInterval{1000};

  SoundDevice();
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  using Choice = SoundOutputChoice;

  // Opens the output chosen, or the first that answers (JACK, PipeWire, PulseAudio, ALSA);
  // `clientName` names the program to JACK and PipeWire. Nothing is rendered until start(). With no output
  // found, hasOutput() is false and the clock stands in. An output that goes away is looked for again among
  // those chosen.
  void open(const std::string& clientName, const Choice& choice = {});
  // Why the output asked for by a choice did not open; empty when it did, or nothing was asked.
  const std::string& refusal() const { return refusal_; }
  // Each backend's outputs as a player names them in a Choice, one line each ("jack: system
  // (default)"), or one line saying why a backend has none. JACK's outputs are the clients with
  // audio inputs; PipeWire's are its audio sinks by node name, and the one chosen is the stream's
  // target; PulseAudio's are its sinks, asked of the server, and the one chosen goes to PulseAudio
  // as PULSE_SINK; ALSA's are RtAudio's devices.
  static std::vector<std::string> listOutputs(const std::string& clientName);
  void start(Render render, FollowRate followRate = nullptr);
  // Stops asking for blocks and lets the output go; the render function is not called afterwards.
  void close();
  // Once a frame: an output that went away is reported in one line and the clock takes over; while
  // it is away it is looked for again every kReopenInterval, and reported in one line when back. An
  // output whose rate changed (PipeWire's JACK changes it under running clients), or that came
  // back at another, has the renderer follow it, with one line saying so; one it cannot follow is
  // left off pitch, with one line saying that. A JACK output whose playback went away, or was not
  // there yet (PipeWire's JACK answers before its sinks are in the graph), joins the one there now.
  void service();

  bool hasOutput() const { return api_ != Api::None; }
  // The rate the renderer renders at.
  unsigned sampleRate() const { return rate_; }
  // Frames per device callback, as the output asks for them now.
  std::size_t periodFrames() const;
  // What the output reports between a sample handed over and its being heard, in seconds.
  double outputLatencySeconds() const { return latencySeconds_; }
  // "jack", "pipewire", "pulse", "alsa" or "none".
  std::string apiName() const;

  struct Link;

 private:
  enum class Api { None, Jack, PipeWire, Pulse, Alsa };
  struct Stream;

  std::vector<Api> apisChosen() const;
  // False with the reason when the output cannot be opened.
  bool tryOpen(Api api, const std::string& clientName, std::string& reason);
  bool tryOpenJack(const std::string& clientName, std::string& reason);
  bool tryOpenPipeWire(const std::string& clientName, std::string& reason);
  bool tryOpenRtAudio(Api api, const std::string& clientName, std::string& reason);
  bool startStream();
  void joinDestination();
  // The inputs joined by joinDestination() are not all there, or there were none.
  bool destinationGone() const;
  void startClock();
  void stopClock();
  void closeStream();
  void runClock(const std::shared_ptr<Link>& link, unsigned rate);
  // Has the renderer take the output's new rate, with no render running meanwhile; one line either
  // way. False when it kept its own.
  bool followRate(unsigned rate);
  void measureLatency();

  Api api_ = Api::None;
  unsigned rate_ = kPreferredRate;
  std::size_t period_ = 0;
  double latencySeconds_ = 0.0;
  std::string clientName_;
  Choice choice_;
  std::string refusal_;
  std::shared_ptr<Link> link_;
  std::unique_ptr<Stream> stream_;
  std::thread clock_;
  std::atomic<bool> clockRunning_{false};
  // Set while the output that was open has gone away and is being looked for.
  bool lost_ = false;
  std::chrono::steady_clock::time_point nextReopen_{};
  FollowRate followRate_;
  // An output rate the renderer could not take, reported once; 0: none.
  unsigned refusedRate_ = 0;
};

}  // namespace platform
