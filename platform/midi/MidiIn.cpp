/*
 * Receives MIDI on the service's thread and hands it to the owner through a ring. The RtMidi
 * backend passes each message to MidiIn::receive(), which filters it, pushes it and fires the
 * arrival signal; poll() takes it out on the owner's side. The two threads share only the ring and
 * two atomics, the drop count and the signal. service() has to be called regularly, as it alone
 * notices a lost port and reopens it.
 */
#include "platform/midi/MidiIn.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/midi/RtMidiPort.h"

namespace platform {

namespace {

const char* const kModule = "MidiIn";

class RtMidiInBackend final : public MidiInBackend {
 public:
  bool openVirtualPort(const std::string& clientName, const std::string& portName, Deliver deliver,
                       void* context, std::string& reason) override {
    // Closed before the two fields change, because onMessage() reads them on RtMidi's thread.
    port_.close();
    deliver_ = deliver;
    context_ = context;
    return port_.open(clientName, portName, reason);
  }

  void closePort() override { port_.close(); }

  bool portLost(std::string& reason) const override {
    if (!port_.lost()) return false;
    reason = "the JACK server has shut down";
    return true;
  }

 private:
  // RtMidi's thread: hands the message on as it is, allocating nothing of ours.
  static void onMessage(double, std::vector<unsigned char>* message, void* self) {
    auto* backend = static_cast<RtMidiInBackend*>(self);
    if (message && !message->empty()) backend->deliver_(message->data(), message->size(), backend->context_);
  }

  // Builds the hooks the port helper runs around a connection. They capture just the pointer, so
  // calling this while the backend is still being constructed reads no member that isn't set up
  // yet.
  static RtMidiVirtualPort<RtMidiIn>::Steps steps(RtMidiInBackend* self) {
    RtMidiVirtualPort<RtMidiIn>::Steps steps;
    steps.prepare = [self](RtMidiIn& in) {
      in.ignoreTypes(true, true, true);
      in.setCallback(&RtMidiInBackend::onMessage, self);
    };
    // Nothing is handed on after closePort() returned.
    steps.beforeClose = [](RtMidiIn& in) { in.cancelCallback(); };
    return steps;
  }

  Deliver deliver_ = nullptr;
  void* context_ = nullptr;
  // Last: closed, when the backend goes, before what its callback reads.
  RtMidiVirtualPort<RtMidiIn> port_{steps(this)};
};

}  // namespace

std::unique_ptr<MidiInBackend> makeRtMidiInBackend() {
  return std::make_unique<RtMidiInBackend>();
}

MidiIn::MidiIn(std::string clientName) : MidiIn(std::move(clientName), makeRtMidiInBackend()) {}

MidiIn::MidiIn(std::string clientName, std::unique_ptr<MidiInBackend> backend)
    : clientName_(std::move(clientName)), backend_(std::move(backend)) {}

MidiIn::~MidiIn() {
  // Must happen here: members are destroyed in reverse order, so ring_ and dropped_ would go
  // before backend_ while receive() could still be writing to them.
  closePort();
}

bool MidiIn::openVirtualPort(const std::string& portName) {
  closePort();
  std::string reason = "no MIDI backend";
  // Without a backend the call is skipped and the preset reason is what gets logged; otherwise the
  // backend can replace it.
  open_ = backend_ && backend_->openVirtualPort(clientName_, portName, &MidiIn::receive, this, reason);
  if (!open_) {
    logError(kModule, "couldn't open virtual port \"" + portName + "\": " + reason);
    return false;
  }
  portName_ = portName;
  return true;
}

void MidiIn::setBackend(std::unique_ptr<MidiInBackend> backend) {
  // The old backend has to close its own port before it is replaced.
  closePort();
  backend_ = std::move(backend);
}

void MidiIn::closePort() {
  // A deliberate close also gives up on a lost port. service() calls closeHeld() directly instead,
  // so that the search it has just started survives.
  lost_.forget();
  closeHeld();
}

void MidiIn::closeHeld() {
  // open_ is set only after a backend opened a port, so past this check backend_ isn't null.
  if (!open_) return;
  backend_->closePort();
  open_ = false;
  portName_.clear();
}

void MidiIn::service() {
  const auto now = LostPort::Clock::now();
  std::string reason;
  if (open_ && backend_->portLost(reason)) {
    // Comes before closeHeld(), which clears portName_.
    lost_.lose(portName_, reason, now);
    closeHeld();
    return;
  }
  if (!lost_.due(now)) return;
  // Each try is quiet; the line comes when it opens.
  if (!backend_->openVirtualPort(clientName_, lost_.portName(), &MidiIn::receive, this, reason)) return;
  open_ = true;
  portName_ = lost_.portName();
  lost_.back();
}

bool MidiIn::poll(MidiMessage& message) {
  // dropped_ is a running total that is never reset; the log line gives the difference. With 1500
  // dropped and 1200 already reported, it says 300. Drops held back by the one-second limit stay
  // in that difference and are included in a later line.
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
  // Relaxed order is enough, as the count guards no other data.
  if (!in->ring_.push(message)) in->dropped_.fetch_add(1, std::memory_order_relaxed);
  // Signalled after the push, so an owner that wakes up finds the message already waiting. It
  // fires after a drop as well. The acquire pairs with the release in setArrivalSignal().
  if (void (*signal)() = in->arrived_.load(std::memory_order_acquire)) signal();
}

}  // namespace platform
