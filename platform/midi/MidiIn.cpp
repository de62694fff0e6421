#include "platform/midi/MidiIn.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/QuietLibraries.h"
#include "platform/midi/RtMidiPort.h"

namespace platform {

namespace {

const char* const kModule = "MidiIn";

class RtMidiInBackend final : public MidiInBackend {
 public:
  ~RtMidiInBackend() override { closePort(); }

  bool openVirtualPort(const std::string& clientName, const std::string& portName, Deliver deliver,
                       void* context, std::string& reason) override {
    closePort();
    QuietLibraries quiet;
    deliver_ = deliver;
    context_ = context;
    std::string alsaReason;
    if (tryOpen(RtMidi::LINUX_ALSA, clientName, portName, alsaReason)) return true;
    std::string jackReason;
    if (openJackWatch(clientName, jackReason) && tryOpen(RtMidi::UNIX_JACK, clientName, portName, jackReason))
      return true;
    closeJackWatch();
    if (!alsaReason.empty() && alsaReason.back() == '.') alsaReason.pop_back();
    reason = alsaReason + "; " + jackReason;
    return false;
  }

  void closePort() override {
    if (!in_) return;
    QuietLibraries quiet;
    if (watch_->gone) {
      abandonDeadPort(std::move(in_));
      closeJackWatch();
      return;
    }
    try {
      in_->cancelCallback();
      in_->closePort();
    } catch (...) {
    }
    in_.reset();
    closeJackWatch();
  }

 private:
  // RtMidi's thread: hands the message on as it is, allocating nothing of ours.
  static void onMessage(double, std::vector<unsigned char>* message, void* self) {
    auto* backend = static_cast<RtMidiInBackend*>(self);
    if (message && !message->empty()) backend->deliver_(message->data(), message->size(), backend->context_);
  }

  // RtMidi's JACK input goes on with a client it could not open, and does not tell when its server
  // dies: a client of our own looks for the server first and then hears its end.
  bool openJackWatch(const std::string& clientName, std::string& reason) {
    jackWatch_ = openJackWatchClient(clientName, *watch_, reason);
    if (!jackWatch_) return false;
    jack_activate(jackWatch_);
    return true;
  }

  void closeJackWatch() { closeJackWatchClient(jackWatch_, watch_); }

  bool tryOpen(RtMidi::Api api, const std::string& clientName, const std::string& portName,
               std::string& reason) {
    in_ = openRtMidiVirtualPort<RtMidiIn>(
        api, clientName, portName, errors_,
        [this](RtMidiIn& in) {
          in.ignoreTypes(true, true, true);
          in.setCallback(&RtMidiInBackend::onMessage, this);
        },
        reason);
    return in_ != nullptr;
  }

  std::unique_ptr<RtMidiIn> in_;
  std::vector<std::string> errors_;
  jack_client_t* jackWatch_ = nullptr;
  std::unique_ptr<JackWatchState> watch_ = std::make_unique<JackWatchState>();
  Deliver deliver_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace

std::unique_ptr<MidiInBackend> makeRtMidiInBackend() {
  return std::make_unique<RtMidiInBackend>();
}

MidiIn::MidiIn(std::string clientName) : MidiIn(std::move(clientName), makeRtMidiInBackend()) {}

MidiIn::MidiIn(std::string clientName, std::unique_ptr<MidiInBackend> backend)
    : clientName_(std::move(clientName)), backend_(std::move(backend)) {}

MidiIn::~MidiIn() {
  closePort();
}

bool MidiIn::openVirtualPort(const std::string& portName) {
  closePort();
  std::string reason = "no MIDI backend";
  open_ = backend_ && backend_->openVirtualPort(clientName_, portName, &MidiIn::receive, this, reason);
  if (!open_) {
    logError(kModule, "couldn't open virtual port \"" + portName + "\": " + reason);
    return false;
  }
  portName_ = portName;
  return true;
}

void MidiIn::setBackend(std::unique_ptr<MidiInBackend> backend) {
  closePort();
  backend_ = std::move(backend);
}

void MidiIn::closePort() {
  if (!open_) return;
  backend_->closePort();
  open_ = false;
  portName_.clear();
}

bool MidiIn::poll(MidiMessage& message) {
  const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
  // A flood drops on every frame; one line a second with the count says it without a flood of lines.
  const auto now = std::chrono::steady_clock::now();
  if (dropped != droppedReported_ &&
      (!droppedEverReported_ || now - droppedReportedAt_ >= std::chrono::seconds(1))) {
    droppedEverReported_ = true;
    droppedReportedAt_ = now;
    logWarning(kModule, std::to_string(dropped - droppedReported_) +
                            " incoming messages dropped: more than " + std::to_string(kRingMessages) +
                            " arrived between two frames");
    droppedReported_ = dropped;
  }
  return ring_.pop(message);
}

void MidiIn::receive(const unsigned char* bytes, std::size_t size, void* self) {
  // Longer messages (system exclusive) are not for the instrument.
  if (size == 0 || size > 3 || bytes[0] < 0x80) return;
  auto* in = static_cast<MidiIn*>(self);
  MidiMessage message;
  for (std::size_t i = 0; i < size; ++i) message.bytes[i] = bytes[i];
  message.size = static_cast<unsigned char>(size);
  if (!in->ring_.push(message)) in->dropped_.fetch_add(1, std::memory_order_relaxed);
  if (void (*signal)() = in->arrived_.load(std::memory_order_acquire)) signal();
}

}  // namespace platform
