#pragma once

#include <rtmidi/RtMidi.h>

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

}  // namespace platform
