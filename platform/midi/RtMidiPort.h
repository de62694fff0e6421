#pragma once

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/QuietLibraries.h"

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
  keepJackQuiet();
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
// abandonDeadPort). Either way the owner is given a fresh state, with nothing of the last client's.
inline void closeJackWatchClient(jack_client_t*& client, std::unique_ptr<JackWatchState>& state) {
  if (!client) return;
  if (!state->gone) {
    jack_client_close(client);
  } else {
    abandonDeadPort(std::move(state));
  }
  state = std::make_unique<JackWatchState>();
  client = nullptr;
}

// How the program keeps an RtMidi virtual port, whichever way it goes: on the ALSA sequencer when the
// system has one, else on a running JACK server, with a watch client of our own opened first
// (RtMidi tells neither whether a server runs nor when it dies); the libraries' own lines kept quiet
// all through; closed when done, or abandoned as it is once its server died. What one direction
// does beyond that comes in through its Steps. Owner's thread, as are the steps.
template <typename Port>
class RtMidiVirtualPort {
 public:
  struct Steps {
    // Sets RtMidi's port up before its virtual port opens.
    std::function<void(Port&)> prepare = [](Port&) {};
    // Before the try on ALSA, and once it opened there.
    std::function<void()> beforeAlsa = [] {};
    std::function<void()> openedOnAlsa = [] {};
    // The watch client, open and not yet active, is given its callbacks and activated.
    std::function<void(jack_client_t*, JackWatchState&)> activateWatch =
        [](jack_client_t* client, JackWatchState&) { jack_activate(client); };
    // Before the try on JACK (the watch active), and once it opened there.
    std::function<void()> beforeJack = [] {};
    std::function<void()> openedOnJack = [] {};
    // A port on a live server: before RtMidi closes it, and once it closed and before it is freed.
    std::function<void(Port&)> beforeClose = [](Port&) {};
    std::function<void()> closedBeforeFree = [] {};
  };

  explicit RtMidiVirtualPort(Steps steps) : steps_(std::move(steps)) {}
  ~RtMidiVirtualPort() { close(); }
  RtMidiVirtualPort(const RtMidiVirtualPort&) = delete;
  RtMidiVirtualPort& operator=(const RtMidiVirtualPort&) = delete;

  // Closes any port held first. False with the reasons of both services when neither took it.
  bool open(const std::string& clientName, const std::string& portName, std::string& reason) {
    close();
    QuietLibraries quiet;
    std::string alsaReason;
    steps_.beforeAlsa();
    if (tryOpen(RtMidi::LINUX_ALSA, clientName, portName, alsaReason)) {
      steps_.openedOnAlsa();
      return true;
    }
    std::string jackReason;
    jackWatch_ = openJackWatchClient(clientName, *watch_, jackReason);
    if (jackWatch_) {
      steps_.activateWatch(jackWatch_, *watch_);
      steps_.beforeJack();
      if (tryOpen(RtMidi::UNIX_JACK, clientName, portName, jackReason)) {
        steps_.openedOnJack();
        return true;
      }
      closeJackWatchClient(jackWatch_, watch_);
    }
    if (!alsaReason.empty() && alsaReason.back() == '.') alsaReason.pop_back();
    reason = alsaReason + "; " + jackReason;
    return false;
  }

  void close() {
    if (!port_) return;
    QuietLibraries quiet;
    if (lost()) {
      abandonDeadPort(std::move(port_));
    } else {
      try {
        steps_.beforeClose(*port_);
        port_->closePort();
      } catch (...) {
      }
      steps_.closedBeforeFree();
      // An ALSA virtual port lives as long as its client object.
      port_.reset();
    }
    closeJackWatchClient(jackWatch_, watch_);
  }

  Port* port() const { return port_.get(); }
  // The JACK server the port was on has ended: the owner closes it and may open it anew.
  bool lost() const { return jackWatch_ && watch_->gone; }
  // The watch client while the port is on JACK, and what its threads write.
  jack_client_t* jackWatch() const { return jackWatch_; }
  JackWatchState& watch() const { return *watch_; }
  // What RtMidi's error callback said since the last clear.
  std::vector<std::string>& errors() { return errors_; }

 private:
  bool tryOpen(RtMidi::Api api, const std::string& clientName, const std::string& portName,
               std::string& reason) {
    port_ = openRtMidiVirtualPort<Port>(api, clientName, portName, errors_, steps_.prepare, reason);
    return port_ != nullptr;
  }

  Steps steps_;
  std::unique_ptr<Port> port_;
  std::vector<std::string> errors_;
  jack_client_t* jackWatch_ = nullptr;
  std::unique_ptr<JackWatchState> watch_ = std::make_unique<JackWatchState>();
};

}  // namespace platform
