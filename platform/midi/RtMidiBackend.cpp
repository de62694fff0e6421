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
    QuietLibraries quiet;
    std::string alsaReason;
    {
      AlsaWatch watch;
      const std::vector<std::string> before =
          watch.open() ? watch.sources(clientName, portName) : std::vector<std::string>{};
      if (tryOpen(RtMidi::LINUX_ALSA, clientName, portName, alsaReason)) {
        if (watch.findOurs(before, clientName, portName)) alsa_ = std::move(watch);
        return true;
      }
    }
    std::string jackReason;
    if (openJackWatch(clientName, jackReason)) {
      const std::vector<std::string> before = midiSources(portName);
      if (tryOpen(RtMidi::UNIX_JACK, clientName, portName, jackReason)) {
        watchTaken(before, portName);
        return true;
      }
      closeJackWatch();
    }
    if (!alsaReason.empty() && alsaReason.back() == '.') alsaReason.pop_back();
    reason = alsaReason + "; " + jackReason;
    return false;
  }

  void closePort() override {
    if (!out_) return;
    QuietLibraries quiet;
    if (watch_->gone) {
      abandonDeadPort(std::move(out_));
      closeJackWatch();
      return;
    }
    try {
      out_->closePort();
    } catch (...) {
    }
    // RtMidi's JACK output frees its queue before it closes its client, and a process callback that
    // began before the port closed may still be reading that queue: on a loaded machine the JACK
    // thread can be held up past RtMidi's own one-second wait, and the program then crashed at exit
    // before the presets were saved. Two periods seen by our own client let that callback end.
    awaitJackPeriods(2);
    // An ALSA virtual port lives as long as its client object.
    out_.reset();
    alsa_.close();
    closeJackWatch();
  }

  bool sendMessage(const std::vector<unsigned char>& bytes, std::string& reason) override {
    if (!out_) {
      reason = "no port is open";
      return false;
    }
    if (watch_->gone) {
      // RtMidi would wait forever for the dead server to drain its queue. Say so once; the
      // port is gone, and later sends reach nobody, like those on a port that never opened.
      if (jackGoneReported_) return true;
      jackGoneReported_ = true;
      reason = "the JACK server has shut down";
      return false;
    }
    errors_.clear();
    try {
      // RtMidi's JACK port hands the bytes to its callback through libjack's lock-free ring.
      const UncheckedWrites unchecked;
      out_->sendMessage(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
      reason = e.what();
      return false;
    } catch (...) {
      reason = "unknown error";
      return false;
    }
    if (errors_.empty()) return true;
    reason = errors_.front();
    return false;
  }

  // RtMidi's JACK output hands everything queued to the next period; the watch client counts them.
  std::optional<std::uint64_t> deliveryRound() const override {
    if (!jackWatchActive_ || watch_->gone) return std::nullopt;
    return watch_->periods.load(std::memory_order_relaxed);
  }

  // What RtMidi's own client has taken from its queue is what comes out of its port: the watch
  // client listens to that port, and is run after it in every period, by their connection.
  std::optional<std::uint64_t> messagesTaken() const override {
    if (!takenCounted_ || watch_->gone) return std::nullopt;
    return watch_->taken.load(std::memory_order_acquire);
  }

 private:
  // A client of our own that tells whether a server runs (RtMidi's JACK output cannot without
  // leaking a buffer per failed attempt) and, while the port lives, whether the server went away
  // and how many periods have run.
  bool openJackWatch(const std::string& clientName, std::string& reason) {
    jackGoneReported_ = false;
    jackWatchActive_ = false;
    jackWatch_ = openJackWatchClient(clientName, *watch_, reason);
    if (!jackWatch_) return false;
    jack_set_port_registration_callback(jackWatch_, &RtMidiBackend::onJackPortRegistration, watch_.get());
    // Without the count the sender paces by time alone.
    jackWatchActive_ =
        jack_set_process_callback(jackWatch_, &RtMidiBackend::onJackPeriod, watch_.get()) == 0 &&
        jack_activate(jackWatch_) == 0;
    return true;
  }

  // The full names of the JACK MIDI sources called `portName`, whoever's they are.
  std::vector<std::string> midiSources(const std::string& portName) const {
    std::vector<std::string> names;
    if (!jackWatch_) return names;
    const char** ports = jack_get_ports(jackWatch_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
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
    watch_->taken.store(0, std::memory_order_relaxed);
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
    jack_port_t* in = jack_port_register(jackWatch_, "taken", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!in) return;
    if (jack_connect(jackWatch_, ours.c_str(), jack_port_name(in)) != 0) {
      jack_port_unregister(jackWatch_, in);
      return;
    }
    watch_->in.store(in, std::memory_order_release);
    takenCounted_ = true;
  }

  // Bounded: a server that stalls does not hold the exit up for more than half a second.
  void awaitJackPeriods(std::uint64_t count) {
    if (!jackWatch_ || !jackWatchActive_ || watch_->gone) return;
    const std::uint64_t until = watch_->periods.load(std::memory_order_relaxed) + count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (watch_->periods.load(std::memory_order_relaxed) < until && !watch_->gone &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void closeJackWatch() {
    if (!jackWatch_) return;
    closeJackWatchClient(jackWatch_, watch_);
    jackWatchActive_ = false;
    takenCounted_ = false;
    watch_->in.store(nullptr, std::memory_order_relaxed);
    jackOurs_.clear();
  }

 public:
  std::vector<std::string> midiInputs() override {
    if (alsa_.isOpen()) return alsa_.inputs();
    std::vector<std::string> names;
    if (!jackWatch_ || watch_->gone) return names;
    const char** ports = jack_get_ports(jackWatch_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports) return names;
    const std::string watchClient = std::string(jack_get_client_name(jackWatch_)) + ":";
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
    if (!jackWatch_ || watch_->gone || jackOurs_.empty()) {
      reason = "the port's own name in JACK is not known";
      return false;
    }
    const int result = jack_connect(jackWatch_, jackOurs_.c_str(), input.c_str());
    if (result == 0 || result == EEXIST) return true;
    reason = "JACK refused the connection";
    return false;
  }

  bool connectedTo(const std::string& input) override {
    if (alsa_.isOpen()) return alsa_.connected(input);
    if (!jackWatch_ || watch_->gone || jackOurs_.empty()) return false;
    jack_port_t* ours = jack_port_by_name(jackWatch_, jackOurs_.c_str());
    return ours && jack_port_connected_to(ours, input.c_str());
  }

  std::uint64_t portsAppeared() override {
    if (alsa_.isOpen()) return alsa_.portsAppeared();
    return watch_->portsRegistered.load(std::memory_order_relaxed);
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

  bool tryOpen(RtMidi::Api api, const std::string& clientName, const std::string& portName,
               std::string& reason) {
    out_ = openRtMidiVirtualPort<RtMidiOut>(
        api, clientName, portName, errors_, [](RtMidiOut&) {}, reason);
    return out_ != nullptr;
  }

  std::unique_ptr<RtMidiOut> out_;
  std::vector<std::string> errors_;
  jack_client_t* jackWatch_ = nullptr;
  std::unique_ptr<JackWatchState> watch_ = std::make_unique<JackWatchState>();  // of RtMidi's port
  std::string jackOurs_;  // the port's full name in JACK, once known
  AlsaWatch alsa_;
  bool jackWatchActive_ = false;
  bool takenCounted_ = false;
  bool jackGoneReported_ = false;
};

}  // namespace

std::unique_ptr<MidiBackend> makeRtMidiBackend() {
  return std::make_unique<RtMidiBackend>();
}

}  // namespace platform
