#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/QuietLibraries.h"
#include "platform/midi/AlsaWatch.h"
#include "platform/midi/MidiOut.h"
#include "platform/midi/RtMidiPort.h"

namespace platform {
namespace {

const char* const kModule = "MidiOut";

// The port RtMidi opens: on ALSA's sequencer where it runs, else on JACK, each with a watch of our own
// that finds the port, connects it to the patterns asked for and hears ports that appear.
class RtMidiBackend final : public MidiBackend {
 public:
  ~RtMidiBackend() override { closePort(); }

  bool openVirtualPort(const std::string& clientName, const std::string& portName,
                       std::string& reason) override {
    closePort();
    clientName_ = clientName;
    portName_ = portName;
    const bool opened = port_.open(clientName, portName, reason);
    probe_.close();
    return opened;
  }

  void closePort() override {
    port_.close();
    alsa_.close();
    jackWatchActive_ = false;
    takenCounted_ = false;
    jackOurs_.clear();
  }

  bool portLost(std::string& reason) const override {
    if (!port_.lost()) return false;
    reason = "the JACK server has shut down";
    return true;
  }

  bool sendMessage(const std::vector<unsigned char>& bytes, std::string& reason) override {
    RtMidiOut* out = port_.port();
    if (!out) {
      reason = "no port is open";
      return false;
    }
    // RtMidi would wait forever for the dead server to drain its queue. The owner says once that the
    // port is lost, and opens it again when the server is back; meanwhile sends reach nobody.
    if (port_.lost()) return true;
    std::vector<std::string>& errors = port_.errors();
    errors.clear();
    try {
      // RtMidi's JACK port hands the bytes to its callback through libjack's lock-free ring.
      const UncheckedWrites unchecked;
      out->sendMessage(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
      reason = e.what();
      return false;
    } catch (...) {
      reason = "unknown error";
      return false;
    }
    if (errors.empty()) return true;
    reason = errors.front();
    return false;
  }

  // RtMidi's JACK output hands everything queued to the next period; the watch client counts them.
  std::optional<std::uint64_t> deliveryRound() const override {
    if (!jackWatchActive_ || port_.lost()) return std::nullopt;
    return port_.watch().periods.load(std::memory_order_relaxed);
  }

  // What RtMidi's own client has taken from its queue is what comes out of its port: the watch
  // client listens to that port, and is run after it in every period, by their connection.
  std::optional<std::uint64_t> messagesTaken() const override {
    if (!takenCounted_ || port_.lost()) return std::nullopt;
    return port_.watch().taken.load(std::memory_order_acquire);
  }

 private:
  // The port's own steps beside the policy every RtMidi port follows (RtMidiVirtualPort).
  static RtMidiVirtualPort<RtMidiOut>::Steps steps(RtMidiBackend* self) {
    RtMidiVirtualPort<RtMidiOut>::Steps steps;
    // The ALSA port's address, which RtMidi does not say: the one of its name that was not there before.
    steps.beforeAlsa = [self] {
      self->before_ = self->probe_.open() ? self->probe_.sources(self->clientName_, self->portName_)
                                          : std::vector<std::string>{};
    };
    steps.openedOnAlsa = [self] {
      if (self->probe_.findOurs(self->before_, self->clientName_, self->portName_))
        self->alsa_ = std::move(self->probe_);
    };
    // The watch client also tells, while the port lives, how many periods have run and what the port
    // gave out; without the count the sender paces by time alone.
    steps.activateWatch = [self](jack_client_t* watch, JackWatchState& state) {
      jack_set_port_registration_callback(watch, &RtMidiBackend::onJackPortRegistration, &state);
      self->jackWatchActive_ = jack_set_process_callback(watch, &RtMidiBackend::onJackPeriod, &state) == 0 &&
                               jack_activate(watch) == 0;
    };
    steps.beforeJack = [self] { self->before_ = self->midiSources(self->portName_); };
    steps.openedOnJack = [self] { self->watchTaken(self->before_, self->portName_); };
    // RtMidi's JACK output frees its queue before it closes its client, and a process callback that
    // began before the port closed may still be reading that queue: on a loaded machine the JACK
    // thread can be held up past RtMidi's own one-second wait, and the program then crashed at exit
    // before the presets were saved. Two periods seen by our own client let that callback end.
    steps.closedBeforeFree = [self] { self->awaitJackPeriods(2); };
    return steps;
  }

  // The full names of the JACK MIDI sources called `portName`, whoever's they are.
  std::vector<std::string> midiSources(const std::string& portName) const {
    std::vector<std::string> names;
    if (!port_.jackWatch()) return names;
    const char** ports = jack_get_ports(port_.jackWatch(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (!ports) return names;
    const std::string suffix = ":" + portName;
    for (const char** p = ports; *p; ++p) {
      const std::string name = *p;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    jack_free(ports);
    return names;
  }

  // Connects the watch client to the port RtMidi just made (the one source of that name that was
  // not there before), before anything is sent. Without it the sender paces by periods.
  void watchTaken(const std::vector<std::string>& before, const std::string& portName) {
    takenCounted_ = false;
    port_.watch().taken.store(0, std::memory_order_relaxed);
    jackOurs_.clear();
    std::string ours;
    for (const std::string& name : midiSources(portName)) {
      if (std::find(before.begin(), before.end(), name) != before.end()) continue;
      if (!ours.empty()) return;  // more than one appeared: which is ours cannot be told
      ours = name;
    }
    if (ours.empty()) return;
    jackOurs_ = ours;
    if (!jackWatchActive_) return;
    jack_port_t* in =
        jack_port_register(port_.jackWatch(), "taken", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!in) return;
    if (jack_connect(port_.jackWatch(), ours.c_str(), jack_port_name(in)) != 0) {
      jack_port_unregister(port_.jackWatch(), in);
      return;
    }
    port_.watch().in.store(in, std::memory_order_release);
    takenCounted_ = true;
  }

  // Bounded: a server that stalls does not hold the exit up for more than half a second.
  void awaitJackPeriods(std::uint64_t count) {
    if (!port_.jackWatch() || !jackWatchActive_ || port_.lost()) return;
    const std::uint64_t until = port_.watch().periods.load(std::memory_order_relaxed) + count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (port_.watch().periods.load(std::memory_order_relaxed) < until && !port_.lost() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 public:
  std::vector<std::string> midiInputs() override {
    if (alsa_.isOpen()) return alsa_.inputs();
    std::vector<std::string> names;
    if (!port_.jackWatch() || port_.lost()) return names;
    const char** ports = jack_get_ports(port_.jackWatch(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return names;
    const std::string watchClient = std::string(jack_get_client_name(port_.jackWatch())) + ":";
    const std::string ourClient = jackOurs_.substr(0, jackOurs_.find(':') + 1);
    for (const char** p = ports; *p; ++p) {
      const std::string name = *p;
      if (name.rfind(watchClient, 0) == 0 || (!ourClient.empty() && name.rfind(ourClient, 0) == 0)) continue;
      names.push_back(name);
    }
    jack_free(ports);
    return names;
  }

  bool connectTo(const std::string& input, std::string& reason) override {
    if (alsa_.isOpen()) return alsa_.connect(input, reason);
    if (!port_.jackWatch() || port_.lost() || jackOurs_.empty()) {
      reason = "the port's own name in JACK is not known";
      return false;
    }
    const int result = jack_connect(port_.jackWatch(), jackOurs_.c_str(), input.c_str());
    if (result == 0 || result == EEXIST) return true;
    reason = "JACK refused the connection";
    return false;
  }

  bool connectedTo(const std::string& input) override {
    if (alsa_.isOpen()) return alsa_.connected(input);
    if (!port_.jackWatch() || port_.lost() || jackOurs_.empty()) return false;
    jack_port_t* ours = jack_port_by_name(port_.jackWatch(), jackOurs_.c_str());
    return ours && jack_port_connected_to(ours, input.c_str());
  }

  std::uint64_t portsAppeared() override {
    if (alsa_.isOpen()) return alsa_.portsAppeared();
    return port_.watch().portsRegistered.load(std::memory_order_relaxed);
  }

 private:
  // JACK's notification thread: only counts, the owner's next service() looks at the ports.
  static void onJackPortRegistration(jack_port_id_t, int registered, void* state) {
    if (registered)
      static_cast<JackWatchState*>(state)->portsRegistered.fetch_add(1, std::memory_order_relaxed);
  }
  static int onJackPeriod(jack_nframes_t frames, void* state) {
    auto* watch = static_cast<JackWatchState*>(state);
    if (jack_port_t* in = watch->in.load(std::memory_order_acquire)) {
      const std::uint32_t events = jack_midi_get_event_count(jack_port_get_buffer(in, frames));
      watch->taken.fetch_add(events, std::memory_order_release);
    }
    watch->periods.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }

  std::string clientName_, portName_;  // of the port being opened
  std::vector<std::string> before_;    // the sources of its name before it opened
  AlsaWatch probe_;                    // finds the ALSA port's address as it opens
  AlsaWatch alsa_;                     // the ALSA port's, once found
  std::string jackOurs_;               // the port's full name in JACK, once known
  bool jackWatchActive_ = false;
  bool takenCounted_ = false;
  // Last: closed, when the backend goes, before what its steps use.
  RtMidiVirtualPort<RtMidiOut> port_{steps(this)};
};

}  // namespace

std::unique_ptr<MidiBackend> makeRtMidiBackend() {
  return std::make_unique<RtMidiBackend>();
}

}  // namespace platform
