#include "platform/midi/MidiOut.h"

#include <alsa/asoundlib.h>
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
#include "platform/midi/RtMidiPort.h"

namespace platform {

namespace {

const char* const kModule = "MidiOut";

// A sequencer client of our own beside RtMidi's ALSA port: it finds that port's address (RtMidi
// does not say it), lists and connects the inputs of other programs, and hears the sequencer's
// announcements of ports that appear. Owner's thread only.
class AlsaWatch {
 public:
  AlsaWatch() = default;
  AlsaWatch(AlsaWatch&& other) noexcept { *this = std::move(other); }
  AlsaWatch& operator=(AlsaWatch&& other) noexcept {
    if (this != &other) {
      close();
      std::swap(seq_, other.seq_);
      ours_ = other.ours_;
      known_ = other.known_;
      appeared_ = other.appeared_;
    }
    return *this;
  }
  ~AlsaWatch() { close(); }

  bool open() {
    close();
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
      seq_ = nullptr;
      return false;
    }
    snd_seq_set_client_name(seq_, "Vireplex watch");
    const int port =
        snd_seq_create_simple_port(seq_, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                   SND_SEQ_PORT_TYPE_APPLICATION);
    if (port >= 0) snd_seq_connect_from(seq_, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    return true;
  }
  bool isOpen() const { return seq_ != nullptr && known_; }
  void close() {
    if (seq_) snd_seq_close(seq_);
    seq_ = nullptr;
    ours_ = {};
    known_ = false;
    appeared_ = 0;
  }

  // The full names of the ports called clientName:portName, whoever's they are.
  std::vector<std::string> sources(const std::string& clientName, const std::string& portName) const {
    std::vector<std::string> found;
    for (const Port& p : ports())
      if (p.client == clientName && p.port == portName) found.push_back(p.key());
    return found;
  }

  // The one such port that was not there `before`; false when none or several appeared.
  bool findOurs(const std::vector<std::string>& before, const std::string& clientName,
                const std::string& portName) {
    if (!seq_) return false;
    int found = 0;
    for (const Port& p : ports()) {
      if (p.client != clientName || p.port != portName) continue;
      if (std::find(before.begin(), before.end(), p.key()) != before.end()) continue;
      ours_ = p.address;
      ++found;
    }
    known_ = found == 1;
    if (!known_) close();
    return known_;
  }

  std::vector<std::string> inputs() const {
    std::vector<std::string> names;
    const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    for (const Port& p : ports()) {
      if ((p.caps & wanted) != wanted || (p.caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      if (p.address.client == SND_SEQ_CLIENT_SYSTEM || p.address.client == ours_.client ||
          p.address.client == static_cast<unsigned char>(snd_seq_client_id(seq_)))
        continue;
      names.push_back(p.name());
    }
    return names;
  }

  bool connect(const std::string& input, std::string& reason) {
    snd_seq_addr_t dest{};
    if (!addressOf(input, dest)) {
      reason = "the port has gone";
      return false;
    }
    snd_seq_port_subscribe_t* subscription;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_port_subscribe_set_sender(subscription, &ours_);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    const int result = snd_seq_subscribe_port(seq_, subscription);
    if (result == 0 || result == -EBUSY) return true;
    reason = snd_strerror(result);
    return false;
  }

  bool connected(const std::string& input) {
    snd_seq_addr_t dest{};
    if (!addressOf(input, dest)) return false;
    snd_seq_port_subscribe_t* subscription;
    snd_seq_port_subscribe_alloca(&subscription);
    snd_seq_port_subscribe_set_sender(subscription, &ours_);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    return snd_seq_get_port_subscription(seq_, subscription) == 0;
  }

  std::uint64_t portsAppeared() {
    while (seq_ && snd_seq_event_input_pending(seq_, 1) > 0) {
      snd_seq_event_t* event = nullptr;
      if (snd_seq_event_input(seq_, &event) < 0 || !event) break;
      if (event->type == SND_SEQ_EVENT_PORT_START) ++appeared_;
    }
    return appeared_;
  }

 private:
  struct Port {
    snd_seq_addr_t address{};
    std::string client, port;
    unsigned caps = 0;
    std::string name() const { return client + ":" + port; }
    // Names can repeat across clients; the address cannot.
    std::string key() const { return std::to_string(address.client) + ":" + std::to_string(address.port); }
  };

  std::vector<Port> ports() const {
    std::vector<Port> found;
    if (!seq_) return found;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) >= 0) {
      const int id = snd_seq_client_info_get_client(client);
      snd_seq_port_info_set_client(port, id);
      snd_seq_port_info_set_port(port, -1);
      while (snd_seq_query_next_port(seq_, port) >= 0) {
        Port p;
        p.address.client = static_cast<unsigned char>(id);
        p.address.port = static_cast<unsigned char>(snd_seq_port_info_get_port(port));
        p.client = snd_seq_client_info_get_name(client);
        p.port = snd_seq_port_info_get_name(port);
        p.caps = snd_seq_port_info_get_capability(port);
        found.push_back(std::move(p));
      }
    }
    return found;
  }

  bool addressOf(const std::string& name, snd_seq_addr_t& address) const {
    for (const Port& p : ports()) {
      if (p.name() != name) continue;
      address = p.address;
      return true;
    }
    return false;
  }

  snd_seq_t* seq_ = nullptr;
  snd_seq_addr_t ours_{};
  bool known_ = false;
  std::uint64_t appeared_ = 0;
};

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

int clampTo(int value, int low, int high) {
  return std::min(std::max(value, low), high);
}

// A status byte first; the rest data bytes, except the end marker of a system exclusive message.
bool wellFormed(const std::vector<unsigned char>& bytes) {
  if (bytes.empty() || bytes.front() < 0x80) return false;
  auto dataEnd = bytes.end();
  if (bytes.front() == 0xF0 && bytes.size() > 1 && bytes.back() == 0xF7) --dataEnd;
  return std::all_of(bytes.begin() + 1, dataEnd, [](unsigned char b) { return b < 0x80; });
}

}  // namespace

std::unique_ptr<MidiBackend> makeRtMidiBackend() {
  return std::make_unique<RtMidiBackend>();
}

MidiOut::MidiOut(std::string clientName) : MidiOut(std::move(clientName), makeRtMidiBackend()) {}

MidiOut::MidiOut(std::string clientName, std::unique_ptr<MidiBackend> backend)
    : clientName_(std::move(clientName)), backend_(std::move(backend)) {}

MidiOut::~MidiOut() {
  closePort();
}

bool MidiOut::openVirtualPort(const std::string& portName) {
  closePort();
  if (straight_) return true;
  std::string reason = "no MIDI backend";
  open_ = backend_ && backend_->openVirtualPort(clientName_, portName, reason);
  if (open_ && !startSender(reason)) {
    backend_->closePort();
    open_ = false;
  }
  if (!open_) {
    logError(kModule, "couldn't open virtual port \"" + portName + "\": " + reason);
    return false;
  }
  portName_ = portName;
  return true;
}

void MidiOut::setBackend(std::unique_ptr<MidiBackend> backend) {
  closePort();
  backend_ = std::move(backend);
}

void MidiOut::sendStraightTo(SendTap sink) {
  closePort();
  straight_ = std::move(sink);
}

void MidiOut::closePort() {
  if (!open_) return;
  stopSender();
  backend_->closePort();
  open_ = false;
  portName_.clear();
}

void MidiOut::sendNoteOn(int channel, int pitch, int velocity) {
  sendChannelMessage(0x90, channel, pitch, velocity);
}

void MidiOut::sendNoteOff(int channel, int pitch, int velocity) {
  sendChannelMessage(0x80, channel, pitch, velocity);
}

void MidiOut::sendControlChange(int channel, int control, int value) {
  sendChannelMessage(0xB0, channel, control, value);
}

void MidiOut::sendPitchBend(int channel, int value) {
  const int bend = clampTo(value, 0, 16383);
  sendChannelMessage(0xE0, channel, bend & 0x7F, (bend >> 7) & 0x7F);
}

void MidiOut::sendMessage(const std::vector<unsigned char>& bytes) {
  if ((!open_ && !straight_) || bytes.empty()) return;
  if (!wellFormed(bytes)) {
    logError(kModule, "couldn't send message: refused, it is not a status byte followed by data bytes");
    return;
  }
  deliver(bytes);
}

void MidiOut::connectTo(std::vector<std::string> patterns, std::vector<std::string> ownClients) {
  connectPatterns_ = std::move(patterns);
  ownClients_ = std::move(ownClients);
  if (connectPatterns_.empty() || !open_ || !backend_) return;
  portsSeen_ = backend_->portsAppeared();
  connectRetries_ = kConnectRetries;
  if (connectMatching() == 0 && !connectRetrying_) {
    std::string listed;
    for (const std::string& pattern : connectPatterns_)
      listed += (listed.empty() ? "\"" : ", \"") + pattern + "\"";
    logNotice(kModule,
              "no MIDI input matches " + listed + ": \"" + portName_ +
                  "\" is connected to nothing yet; inputs that match are connected when they appear");
    return;
  }
  // Some matched: a pattern that matched nothing (misspelt, or its program not started yet) is said
  // on its own.
  const std::vector<std::string> inputs = backend_->midiInputs();
  for (const std::string& pattern : connectPatterns_) {
    const bool matched = std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
      const std::string client = input.substr(0, input.find(':'));
      return input.find(pattern) != std::string::npos &&
             std::find(ownClients_.begin(), ownClients_.end(), client) == ownClients_.end();
    });
    if (!matched)
      logNotice(kModule, "no MIDI input matches \"" + pattern +
                             "\" yet; inputs that match are connected when they appear");
  }
}

void MidiOut::service() {
  if (connectPatterns_.empty() || !open_ || !backend_) return;
  const std::uint64_t appeared = backend_->portsAppeared();
  if (appeared != portsSeen_) {
    portsSeen_ = appeared;
    connectRetries_ = kConnectRetries;
  } else if (!connectRetrying_ || connectRetries_ == 0) {
    return;
  }
  --connectRetries_;
  connectMatching();
}

int MidiOut::connectMatching() {
  int made = 0;
  connectRetrying_ = false;
  for (const std::string& input : backend_->midiInputs()) {
    const std::string client = input.substr(0, input.find(':'));
    if (std::find(ownClients_.begin(), ownClients_.end(), client) != ownClients_.end()) continue;
    const bool matches =
        std::any_of(connectPatterns_.begin(), connectPatterns_.end(),
                    [&](const std::string& p) { return input.find(p) != std::string::npos; });
    if (!matches || backend_->connectedTo(input)) continue;
    std::string reason;
    if (backend_->connectTo(input, reason)) {
      logNotice(kModule, "\"" + portName_ + "\" connected to \"" + input + "\"");
      ++made;
    } else if (connectRetries_ > 0) {
      // A JACK client's port is there a moment before the client runs, and refuses until then.
      connectRetrying_ = true;
    } else {
      logWarning(kModule, "couldn't connect \"" + portName_ + "\" to \"" + input + "\": " + reason);
    }
  }
  return made;
}

bool MidiOut::flush(std::chrono::milliseconds limit) {
  if (!open_) return true;
  bool drained = false;
  {
    Lock lock(mutex_);
    const Clock::time_point deadline = Clock::now() + limit;
    while (!(queue_.empty() && !sending_) && lock.waitUntil(settled_, deadline) != std::cv_status::timeout) {
    }
    drained = queue_.empty() && !sending_;
  }
  reportFailures();
  return drained;
}

void MidiOut::sendChannelMessage(int statusBase, int channel, int data1, int data2) {
  if (!open_ && !straight_) return;
  const int status = statusBase + clampTo(channel, 1, 16) - 1;
  deliver({static_cast<unsigned char>(status), static_cast<unsigned char>(clampTo(data1, 0, 127)),
           static_cast<unsigned char>(clampTo(data2, 0, 127))});
}

void MidiOut::deliver(std::vector<unsigned char> bytes) {
  if (straight_) {
    straight_(bytes);
    return;
  }
  std::vector<std::string> failures;
  bool wasIdle = false, reportFull = false, queued = false;
  if (sendTap_) {
    Lock lock(mutex_);
    queued = queue_.size() < kQueueLimit;
  }
  if (queued) sendTap_(bytes);
  {
    Lock lock(mutex_);
    failures.swap(failures_);
    if (queue_.size() < kQueueLimit) {
      // A sender with messages still queued comes back for this one by itself: no wake-up per message.
      wasIdle = queue_.empty();
      queue_.push_back(std::move(bytes));
      queueFullReported_ = false;
    } else if (!queueFullReported_) {
      queueFullReported_ = reportFull = true;
    }
  }
  if (wasIdle) wake_.notify_one();
  for (const std::string& reason : failures) logError(kModule, "couldn't send message: " + reason);
  if (reportFull) {
    logError(kModule, "couldn't send message: more than " + std::to_string(kQueueLimit) +
                          " messages are waiting to go out; later ones are dropped until there is room");
  }
}

bool MidiOut::startSender(std::string& reason) {
  {
    Lock lock(mutex_);
    queue_.clear();
    sending_ = stopping_ = abandon_ = queueFullReported_ = false;
    recent_.fill(Sent{});
    recentNext_ = 0;
    handedOn_ = lostInService_ = 0;
  }
  try {
    sender_ = std::thread(&MidiOut::senderLoop, this);
  } catch (const std::exception& e) {
    reason = std::string("no thread to send from: ") + e.what();
    return false;
  }
  return true;
}

void MidiOut::stopSender() {
  std::size_t left = 0;
  {
    Lock lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
    const Clock::time_point deadline = Clock::now() + kDrainLimit;
    while (!(queue_.empty() && !sending_) && lock.waitUntil(settled_, deadline) != std::cv_status::timeout) {
    }
    if (!(queue_.empty() && !sending_)) {
      abandon_ = true;
      left = queue_.size();
      queue_.clear();
      wake_.notify_one();
    }
  }
  sender_.join();
  reportFailures();
  if (left > 0) {
    logError(kModule,
             "couldn't send " + std::to_string(left) + " messages: the port closed before they went out");
  }
}

void MidiOut::senderLoop() {
  Lock lock(mutex_);
  for (;;) {
    while (!stopping_ && !abandon_ && queue_.empty()) lock.wait(wake_);
    if (abandon_ || queue_.empty()) return;  // told to drop the rest, or stopping with all sent
    if (!waitForTurn(lock)) continue;
    std::vector<unsigned char> message = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    lock.unlock();

    std::string reason;
    const bool sent = backend_->sendMessage(message, reason);
    // Read once the message is out, so the pace counts from no earlier than its delivery.
    const Sent record{Clock::now(), backend_->deliveryRound()};

    lock.lock();
    sending_ = false;
    recent_[recentNext_] = record;
    recentNext_ = (recentNext_ + 1) % recent_.size();
    if (sent) ++handedOn_;
    if (!sent) failures_.push_back(std::move(reason));
    settled_.notify_all();
  }
}

// Holds the next message until the one kPaceMessages before it went out at least kPaceWindow ago
// and the service has taken all but kPaceMessages - 1 of those handed on, however late or seldom it
// runs; or, with a service that only says when it delivers in rounds, until two rounds have begun
// since (the first may have been under way already, its messages taken). False when told to stop
// waiting.
bool MidiOut::waitForTurn(Lock& lock) {
  const Sent oldest = recent_[recentNext_];
  const Clock::time_point notBefore = oldest.at + kPaceWindow;
  const std::optional<std::uint64_t> takenBefore = backend_->messagesTaken();
  const std::optional<std::uint64_t> roundBefore = backend_->deliveryRound();
  for (;;) {
    if (abandon_) return false;
    const Clock::time_point now = Clock::now();
    bool roundDone = true;
    if (const std::optional<std::uint64_t> taken = backend_->messagesTaken()) {
      roundDone = handedOn_ < *taken + lostInService_ + kPaceMessages;
      // Rounds go by and nothing more is taken: what is still out was lost on the way, and waiting
      // for it would stop the port for good.
      const std::optional<std::uint64_t> round = backend_->deliveryRound();
      if (!roundDone && takenBefore && *taken == *takenBefore && round && roundBefore &&
          *round >= *roundBefore + kLostAfterRounds) {
        lostInService_ = handedOn_ - *taken;
        roundDone = true;
      }
    } else if (oldest.round) {
      const std::optional<std::uint64_t> round = backend_->deliveryRound();
      roundDone = !round || *round >= *oldest.round + 2;
    }
    if (now >= notBefore && roundDone) return true;
    // Rounds are not announced: look again soon, well inside one.
    const Clock::time_point until = now < notBefore ? notBefore : now + std::chrono::microseconds(500);
    lock.waitUntil(wake_, until);
  }
}

void MidiOut::reportFailures() {
  std::vector<std::string> failures;
  {
    Lock lock(mutex_);
    failures.swap(failures_);
  }
  for (const std::string& reason : failures) logError(kModule, "couldn't send message: " + reason);
}

}  // namespace platform
