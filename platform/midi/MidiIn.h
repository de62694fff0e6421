#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/SpscRing.h"
#include "platform/midi/LostPort.h"

namespace platform {

// One message as it came in: a channel message, or a system message of at most three bytes.
struct MidiMessage {
  std::array<unsigned char, 3> bytes{};
  unsigned char size = 0;

  // 0x80 note off ... 0xE0 pitch bend for a channel message (the channel taken off); the byte
  // itself for a system message.
  int kind() const { return bytes[0] < 0xF0 ? (bytes[0] & 0xF0) : bytes[0]; }
  int channel() const { return (bytes[0] & 0x0F) + 1; }
  int data1() const { return size > 1 ? bytes[1] : 0; }
  int data2() const { return size > 2 ? bytes[2] : 0; }
};

// Where an input port's messages come from: the system's MIDI service, or a test that hands them in.
// Opening and closing happen on the owner's thread. `deliver` is called on the service's own thread
// (RtMidi's: the ALSA sequencer's input thread, or JACK's process thread, which is real-time) with
// each complete message, never after closePort() returned.
class MidiInBackend {
 public:
  using Deliver = void (*)(const unsigned char* bytes, std::size_t size, void* context);
  virtual ~MidiInBackend() = default;

  // Creates a port that other programs see as a MIDI destination. On failure returns false and
  // puts the reason into `reason`.
  virtual bool openVirtualPort(const std::string& clientName, const std::string& portName, Deliver deliver,
                               void* context, std::string& reason) = 0;
  virtual void closePort() = 0;
  // The port's service went away under it (its JACK server ended), with the reason; the owner then
  // closes it, and opens it anew when the service is back. Owner's thread.
  virtual bool portLost(std::string& /*reason*/) const { return false; }
};

// RtMidi: the ALSA sequencer when the system has one, otherwise a running JACK server. It never
// starts a JACK server; system exclusive, clock and active sensing are not taken.
std::unique_ptr<MidiInBackend> makeRtMidiInBackend();

// A MIDI input under the instrument's client name. It is held closed (it registers nothing with the
// system's MIDI service and receives nothing) until openVirtualPort.
//
// Threads: every member function is the owner's (the frame's). What arrives is put, on the
// service's thread, into a fixed ring of kRingMessages that poll() reads; taking it locks nothing
// and allocates nothing. A message that finds the ring full is dropped and counted, and the owner's
// next poll reports the drops in one line (then at most one line a second while they go on).
class MidiIn {
 public:
  // Far beyond what a player's hands send between two frames.
  static constexpr std::size_t kRingMessages = 1024;

  explicit MidiIn(std::string clientName);
  MidiIn(std::string clientName, std::unique_ptr<MidiInBackend> backend);
  ~MidiIn();
  MidiIn(const MidiIn&) = delete;
  MidiIn& operator=(const MidiIn&) = delete;

  // Closes any port held first. False (and one error line) if the system refuses.
  bool openVirtualPort(const std::string& portName);
  void closePort();
  // Open and there for others; false while a port lost with its service is looked for again.
  bool isOpen() const { return open_; }
  // Once a frame: a port whose service went away is closed with one line and opened again, with
  // one line, once the service is back (see LostPort).
  void service();

  // Closes any port held and hands later opens to `backend`: lets the application's own port object
  // be fed by a test.
  void setBackend(std::unique_ptr<MidiInBackend> backend);

  const std::string& clientName() const { return clientName_; }
  const std::string& portName() const { return portName_; }

  // The oldest message not yet taken; false when none is waiting.
  bool poll(MidiMessage& message);
  // Whether a message is waiting, without taking it.
  bool waiting() const { return !ring_.empty(); }
  // Called on the service's thread after each message is put in the ring (nullptr: nothing), so
  // the owner's loop can wake for it; it must lock and allocate nothing. Set while no port is open.
  void setArrivalSignal(void (*signal)()) { arrived_.store(signal, std::memory_order_release); }

 private:
  static void receive(const unsigned char* bytes, std::size_t size, void* self);
  void closeHeld();

  std::string clientName_;
  std::string portName_;
  std::unique_ptr<MidiInBackend> backend_;
  bool open_ = false;
  LostPort lost_{"MidiIn"};
  SpscRing<MidiMessage> ring_{kRingMessages};
  std::atomic<std::uint64_t> dropped_{0};  // counted on the service's thread
  std::atomic<void (*)()> arrived_{nullptr};
  std::uint64_t droppedReported_ = 0;
  bool droppedEverReported_ = false;
  std::chrono::steady_clock::time_point droppedReportedAt_{};
};

}  // namespace platform
