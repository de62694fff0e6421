#pragma once

// The open output of a sound device and what its threads share with the main thread: one stream
// on JACK, PipeWire, or PulseAudio or ALSA through RtAudio, whose callbacks live with their server.

#include <jack/jack.h>
#include <pipewire/pipewire.h>
#include <rtaudio/RtAudio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundServers.h"

namespace platform {

// A JACK period is at most 8192 frames; a longer one is rendered in pieces.
constexpr std::size_t kScratchFrames = 8192;

// What the device's thread (or the clock's) shares with the main thread. Held by the stream too, so
// a stream left behind by a close that timed out never reaches a freed device.
struct SoundDevice::Link {
  Render render;  // set before any thread calls run(), then only read
  std::atomic<bool> closed{false};
  std::atomic<bool> paused{false};
  std::atomic<int> inside{0};
  std::atomic<bool> lost{false};
  std::atomic<unsigned> period{0};
  std::atomic<unsigned> rate{0};  // the output's rate as last told
  char lostReason[256] = {};      // written once, before `lost` is set

  // Any thread that renders; lock-free.
  void run(float* stereo, std::size_t frames) {
    inside.fetch_add(1);
    if (!closed.load() && !paused.load() && render) {
      render(stereo, frames);
    } else {
      std::memset(stereo, 0, sizeof(float) * 2 * frames);
    }
    inside.fetch_sub(1);
  }

  void markLost(const char* reason) {
    if (lost.load()) return;
    std::snprintf(lostReason, sizeof lostReason, "%s", reason && *reason ? reason : "the server went away");
    lost.store(true);
  }

  // Main thread: no render starts after this; waits at most `limit` for one that runs. False when
  // one was still running then.
  bool shut(std::chrono::milliseconds limit) {
    closed.store(true);
    return settle(limit);
  }

  // Main thread: silence is handed out instead of renders until resume(); the same wait.
  bool pause(std::chrono::milliseconds limit) {
    paused.store(true);
    return settle(limit);
  }
  void resume() { paused.store(false); }

 private:
  // Both flags are seq_cst like `inside`: a render that began after the flag was set sees it, and
  // one that began before is waited for.
  bool settle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (inside.load() != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

struct SoundDevice::Stream {
  std::shared_ptr<Link> link;
  // JACK, through libjack: any period, changed at any time.
  jack_client_t* client = nullptr;
  jack_port_t* ports[2] = {nullptr, nullptr};
  std::unique_ptr<float[]> scratch;
  std::string destination;  // the client joined to; empty: the server's playback
  // The inputs the outputs were joined to (main thread). Any port that comes or goes (told on JACK's
  // thread) has the main thread look whether they are still there, and join the destination again
  // if not: PipeWire's JACK answers before its session manager has put the sinks in the graph, and a
  // stand-in sink is there until a card comes.
  std::vector<std::string> joinedTo;
  std::atomic<bool> portsChanged{false};
  // PulseAudio or ALSA, through RtAudio, in blocks of the size we chose.
  std::unique_ptr<RtAudio> audio;
  bool pulse = false;
  // Set on RtAudio's thread once the output failed; this stream renders nothing more.
  std::atomic<bool> failed{false};
  // RtAudio's error callback carries no user data; one RtAudio stream runs at a time.
  static inline std::atomic<Stream*> rtAudioOpen{nullptr};
  // PipeWire, through its stream API: the graph's quantum and rate, whatever they are.
  std::unique_ptr<servers::PipeWireConnection> pipeWire;
  pw_stream* pwStream = nullptr;
  spa_hook pwStreamListener{}, pwCoreListener{};
  std::atomic<int> pwState{PW_STREAM_STATE_UNCONNECTED};  // as last told, on PipeWire's thread

  // Whatever thread closes it; may block inside the library, which is why it runs on its own.
  void stop();

  // JACK's process thread: real-time, no lock, no allocation.
  static int process(jack_nframes_t frames, void* arg);

  static int bufferSize(jack_nframes_t frames, void* arg);

  // PipeWire's JACK changes its rate under running clients (a forced rate, a new driver).
  static int sampleRate(jack_nframes_t rate, void* arg);

  static void portRegistered(jack_port_id_t, int, void* arg);

  static void shutdown(jack_status_t, const char* reason, void* arg);

  // PipeWire's JACK tells a client of its server's death only here, without a reason; JACK's own
  // calls the one above instead when both are set.
  static void shutdownWithoutReason(void* arg);

  // PipeWire's data thread: real-time, no lock, no allocation. The graph asks for a quantum's
  // frames, which are rendered whatever their number.
  static void pipeWireProcess(void* arg);

  // PipeWire's thread: the format settled on, whose rate the mixer then follows.
  static void pipeWireParamChanged(void* arg, uint32_t id, const spa_pod* param);

  static void pipeWireStateChanged(void* arg, pw_stream_state, pw_stream_state state, const char* error);

  // The server's death reaches a client as an error on its core.
  static void pipeWireCoreError(void* arg, uint32_t id, int, int, const char* message);

  static int rtAudioCallback(void* out, void*, unsigned frames, double, unsigned, void* arg);

  static void rtAudioError(RtAudioError::Type type, const std::string& text);
};

}  // namespace platform
