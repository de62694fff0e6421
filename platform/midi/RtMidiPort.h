#pragma once

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// RtMidi reports some failures through its error callback and throws others. Its ports here collect
// what the callback says in `errors`, which the port's owner keeps for as long as the port lives.
inline void collectRtMidiError(RtMidiError::Type, const std::string& text, void* errors) {
  static_cast<std::vector<std::string>*>(errors)->push_back(text);
}

// What a port that found no JACK server to open on says: the server the environment names.
inline std::string noJackServerReason() {
  const char* server = std::getenv("JACK_DEFAULT_SERVER");
  return std::string("no JACK server \"") + (server && *server ? server : "default") + "\" is running";
}

// An RtMidiIn or RtMidiOut of `api` under `clientName` with its virtual port `portName` open,
// `prepare` having set it up first; nullptr when RtMidi refused, with the first report in `reason`
// (later ones are its echoes).
template <typename Port, typename Prepare>
std::unique_ptr<Port> openRtMidiVirtualPort(RtMidi::Api api, const std::string& clientName,
                                            const std::string& portName, std::vector<std::string>& errors,
                                            Prepare prepare, std::string& reason) {
  errors.clear();
  try {
    auto port = std::make_unique<Port>(api, clientName);
    if (port->getCurrentApi() != api) {
      reason = "no " + RtMidi::getApiDisplayName(api) + " support";
      return nullptr;
    }
    port->setErrorCallback(&collectRtMidiError, &errors);
    prepare(*port);
    port->openVirtualPort(portName);
    if (errors.empty()) return port;
    reason = errors.front();
    errors.clear();
  } catch (const RtMidiError& e) {
    reason = e.getMessage();
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = RtMidi::getApiDisplayName(api) + ": unknown error";
  }
  return nullptr;
}

// A port whose JACK server died is never closed: closing it unregisters its port and closes its
// client, and libjack then reads the dead server's shared memory, gone by then or the next server's
// (the program crashed on its way out once the server had come back, before the presets were saved).
// It is held as it is, so nothing frees it; nothing calls back from a dead client.
template <typename Port>
void abandonDeadPort(std::unique_ptr<Port> port) {
  static auto* abandoned = new std::vector<std::unique_ptr<Port>>();
  abandoned->push_back(std::move(port));
}

// What JACK's own threads write for a port's watch client. It lives apart from the port's owner:
// a dead server's client is never closed, so its threads are never stopped, and what they may
// still touch is abandoned with it rather than freed.
struct JackWatchState {
  std::atomic<bool> gone{false};                  // set on JACK's thread when the server ends
  std::atomic<std::uint64_t> periods{0};          // process thread
  std::atomic<std::uint64_t> taken{0};            // likewise: events seen leaving the watched port
  std::atomic<jack_port_t*> in{nullptr};          // the watch client's input, once connected
  std::atomic<std::uint64_t> portsRegistered{0};  // notification thread
};

// A JACK client of our own beside RtMidi's, "CLIENT watch", not yet active: RtMidi tells neither
// whether a server runs nor when it dies. `state.gone` is set, on JACK's own thread, when the server
// ends. nullptr, with the reason, when no server runs.
inline jack_client_t* openJackWatchClient(const std::string& clientName, JackWatchState& state,
                                          std::string& reason) {
  state.gone = false;
  jack_status_t status{};
  const std::string name = clientName + " watch";
  jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (!client) {
    reason = noJackServerReason();
    return nullptr;
  }
  jack_on_shutdown(
      client, [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &state.gone);
  return client;
}

// Closes the watch client and forgets it; a dead server's is abandoned with its state (see
// abandonDeadPort), and the owner is given a fresh state.
inline void closeJackWatchClient(jack_client_t*& client, std::unique_ptr<JackWatchState>& state) {
  if (!client) return;
  if (!state->gone) {
    jack_client_close(client);
  } else {
    abandonDeadPort(std::move(state));
    state = std::make_unique<JackWatchState>();
  }
  client = nullptr;
}

}  // namespace platform
