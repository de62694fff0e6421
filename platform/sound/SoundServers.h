#pragma once

// What the sound servers offer, asked without opening an output: PipeWire's and PulseAudio's sinks,
// JACK's ports; and the PipeWire connection the output is made on.

#include <jack/jack.h>
#include <pipewire/pipewire.h>

#include <string>
#include <vector>

namespace platform::servers {

// How long a PipeWire server has to answer a connection, a listing or a stream's start.
constexpr int kPipeWireAnswerSeconds = 2;

void initPipeWire();

// A connection to the PipeWire server on a thread loop of its own; the loop is left locked by
// none. Empty (core == nullptr) when no server answers.
struct PipeWireConnection {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;

  explicit PipeWireConnection(const std::string& name) {
    initPipeWire();
    loop = pw_thread_loop_new(name.c_str(), nullptr);
    if (!loop) return;
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context || pw_thread_loop_start(loop) != 0) return;
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    pw_thread_loop_unlock(loop);
  }
  ~PipeWireConnection() { end(); }
  PipeWireConnection(const PipeWireConnection&) = delete;
  PipeWireConnection& operator=(const PipeWireConnection&) = delete;

  // Whatever proxies the caller made on the core must be gone, or going with it.
  void end() {
    if (loop) pw_thread_loop_stop(loop);
    if (core) pw_core_disconnect(core);
    core = nullptr;
    if (context) pw_context_destroy(context);
    context = nullptr;
    if (loop) pw_thread_loop_destroy(loop);
    loop = nullptr;
  }
};

// The server's audio sinks by node name, with the default one marked; `reason` says why there are
// none when no server answers.
struct PipeWireSink {
  std::string name;
  bool isDefault = false;
};

std::vector<PipeWireSink> pipeWireSinks(std::string& reason);

std::vector<std::string> jackPorts(jack_client_t* client, unsigned long flags);

// The audio inputs the program's outputs join: those of the client named, else the server's
// physical playback ports.
std::vector<std::string> jackDestination(jack_client_t* client, const std::string& clientName);

// The clients with audio inputs, in the order the server lists their ports.
std::vector<std::string> jackAudioClients(jack_client_t* client);

struct PulseSink {
  std::string name;
  bool isDefault = false;
};

// The PulseAudio server's sinks, asked through libpulse in at most kPulseAnswerWait; empty, with the
// reason, when no server answers.
std::vector<PulseSink> pulseSinks(std::string& reason);

}  // namespace platform::servers
