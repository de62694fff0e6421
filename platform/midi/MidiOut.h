#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/ThreadAnnotations.h"
#include "platform/midi/LostPort.h"

namespace platform {

// Where the bytes of an output port go: the system's MIDI service, or a recorder in tests.
// A backend never throws. Opening and closing happen on the port owner's thread, sending on the
// port's sender thread, never both at once; a backend placed in front of another (a recorder that
// stamps messages) sees each message at the moment it goes out.
class MidiBackend {
 public:
  virtual ~MidiBackend() = default;

  // Creates a port that other programs see as a MIDI source. On failure returns false and
  // puts the reason into `reason`.
  virtual bool openVirtualPort(const std::string& clientName, const std::string& portName,
                               std::string& reason) = 0;
  virtual void closePort() = 0;
  // Sends one complete message at once. On failure returns false with the reason.
  virtual bool sendMessage(const std::vector<unsigned char>& bytes, std::string& reason) = 0;
  // For a service that hands messages on in rounds (a JACK period takes everything queued since
  // the last one): a count that grows by one every round, read from any thread. Nothing for a
  // service that passes each message on as it comes.
  virtual std::optional<std::uint64_t> deliveryRound() const { return std::nullopt; }
  // How many of the messages sent since the port opened the service has taken from the port's
  // own queue and passed on, read from any thread; nothing when the backend cannot tell.
  virtual std::optional<std::uint64_t> messagesTaken() const { return std::nullopt; }

  // While a port is open, on the owner's thread. The full names ("client:port") of the MIDI inputs
  // of the service, the program's own clients' and the service's own left out.
  virtual std::vector<std::string> midiInputs() { return {}; }
  // Connects the port to the input of that full name; false with the reason.
  virtual bool connectTo(const std::string& input, std::string& reason) {
    reason = "connections are not supported here";
    (void)input;
    return false;
  }
  virtual bool connectedTo(const std::string& /*input*/) { return false; }
  // A count that grows whenever a port appears in the service (JACK's registration callback, the
  // ALSA sequencer's announcements); 0 for a backend that cannot tell.
  virtual std::uint64_t portsAppeared() { return 0; }
  // The port's service went away under it (its JACK server ended), with the reason; the owner then
  // closes it, and opens it anew when the service is back. Owner's thread.
  virtual bool portLost(std::string& /*reason*/) const { return false; }
};

// RtMidi: the ALSA sequencer when the system has one, otherwise a running JACK server (the one
// JACK_DEFAULT_SERVER names). It never starts a JACK server, and keeps the libraries' own console
// messages out of the log: a failure is reported once, through the reason.
std::unique_ptr<MidiBackend> makeRtMidiBackend();

// A MIDI output with a virtual port. Channels are 1..16.
//
// No byte that would be read as a status byte ever goes out as data: the typed sends clamp the
// channel to 1..16, notes, velocities, controllers and values to 0..127 and pitch bend to
// 0..16383; raw messages whose data bytes have the high bit set are refused.
//
// A port that could not be opened logs one error line; sends then reach nobody, silently.
//
// Sending never waits: a send queues the message, and a sender thread of the port's own hands the
// queue on in order, paced for receivers that take a bounded number of events at a time (a
// synthesiser's input buffer, a 31.25 kbit/s line): at most kPaceMessages in any kPaceWindow, and
// with a service that says what it has taken, at most kPaceMessages handed on and not yet taken
// (else, with a service that delivers in rounds, at most kPaceMessages a round). Failures the sender meets
// are logged by the owner's next call. Closing the port lets the queue drain first, for at most
// kDrainLimit.
class MidiOut {
 public:
  static constexpr int kPaceMessages = 64;
  static constexpr std::chrono::milliseconds kPaceWindow{5};
  static constexpr std::chrono::milliseconds kDrainLimit{1000};
  // Far beyond any burst the program makes; a sender that cannot keep up loses messages beyond it.
  static constexpr std::size_t kQueueLimit = 1 << 16;
  // Rounds without anything taken after which what is still out counts as lost.
  static constexpr std::uint64_t kLostAfterRounds = 8;
  // Frames (service() calls) over which a refused connection is tried again before it is reported.
  static constexpr int kConnectRetries = 120;

  explicit MidiOut(std::string clientName);
  MidiOut(std::string clientName, std::unique_ptr<MidiBackend> backend);
  ~MidiOut();
  MidiOut(const MidiOut&) = delete;
  MidiOut& operator=(const MidiOut&) = delete;

  // Closes any port held first. False (and one error line) if the system refuses.
  bool openVirtualPort(const std::string& portName);
  void closePort();
  // Open and there for others; false while a port lost with its service is looked for again.
  bool isOpen() const { return open_; }

  // Closes any port held and hands later opens and sends to `backend`: lets the application's
  // own port object be pointed at a recorder in tests.
  void setBackend(std::unique_ptr<MidiBackend> backend);

  const std::string& clientName() const { return clientName_; }
  const std::string& portName() const { return portName_; }

  void sendNoteOn(int channel, int pitch, int velocity);
  void sendNoteOff(int channel, int pitch, int velocity);
  void sendControlChange(int channel, int control, int value);
  // value 0..16383, 8192 is the centre; sent low 7 bits first.
  void sendPitchBend(int channel, int value);
  // One complete message: a status byte, then data bytes below 128 (a system exclusive message
  // may end with 0xF7). Anything else is refused with an error line.
  void sendMessage(const std::vector<unsigned char>& bytes);

  // Called with every message as it is queued to go out, on the thread that calls the send (the
  // frame's), before the sender thread takes it: what a recorder keeps is then exactly what the
  // port is given, at the time it was asked for. nullptr: nobody.
  using SendTap = std::function<void(const std::vector<unsigned char>&)>;
  void setSendTap(SendTap tap) { sendTap_ = std::move(tap); }

  // Connects the port to every MIDI input whose full name contains one of `patterns`, except those
  // of the clients named in `ownClients` (the program's own): those there now, and from service()
  // on, those that appear while the port is open. One line per connection made; one line when
  // nothing matches now.
  void connectTo(std::vector<std::string> patterns, std::vector<std::string> ownClients);
  // Once a frame: connects what appeared since the last call. A port whose service went away is
  // closed with one line, what was queued dropped; it is tried again every LostPort::kRetryInterval
  // and, once the service is back, opened with one line and joined again to the inputs that match.
  void service() VX_FRAME_ONLY;

  // Waits until every message queued so far has been handed to the backend, for at most `limit`;
  // true when none is left.
  bool flush(std::chrono::milliseconds limit = kDrainLimit);

  // For a render, whose messages have no receiver to protect: every message goes to `sink` as it is
  // sent, on the caller's thread and in order, none paced or dropped; no port is opened (an open
  // asked for opens nothing) and no sender thread runs. Closes any port held first. nullptr: back
  // to the port.
  void sendStraightTo(SendTap sink);

 private:
  using Clock = std::chrono::steady_clock;
  struct Sent {
    Clock::time_point at;
    std::optional<std::uint64_t> round;
  };

  void sendChannelMessage(int statusBase, int channel, int data1, int data2);
  void deliver(std::vector<unsigned char> bytes);
  bool startSender(std::string& reason);
  void stopSender();
  // Ends the sender at once, what is queued and what failed forgotten: the port is gone.
  void dropSender();
  void closeHeld();
  void reopen();
  void senderLoop();
  bool waitForTurn(Lock& lock) VX_REQUIRES(mutex_);
  void reportFailures();
  // Connects what matches and is not connected yet; returns how many it connected.
  int connectMatching();

  std::string clientName_;
  std::string portName_;
  std::unique_ptr<MidiBackend> backend_;
  bool open_ = false;
  LostPort lost_{"MidiOut"};
  SendTap sendTap_;
  SendTap straight_;
  std::vector<std::string> connectPatterns_;
  std::vector<std::string> ownClients_;
  std::uint64_t portsSeen_ = 0;
  int connectRetries_ = 0;
  bool connectRetrying_ = false;  // a connection was refused and is tried again next service()

  // Shared with the sender thread, under mutex_.
  Mutex mutex_;
  std::condition_variable wake_;     // the sender: something queued, or stop
  std::condition_variable settled_;  // flush: a message went out
  std::deque<std::vector<unsigned char>> queue_ VX_GUARDED_BY(mutex_);
  bool sending_ VX_GUARDED_BY(mutex_) = false;   // a message is in the backend's hands
  bool stopping_ VX_GUARDED_BY(mutex_) = false;  // send what is queued, then end
  bool abandon_ VX_GUARDED_BY(mutex_) = false;   // end now, leaving the rest
  // The last kPaceMessages sent, oldest at recentNext_.
  std::array<Sent, kPaceMessages> recent_ VX_GUARDED_BY(mutex_){};
  std::size_t recentNext_ VX_GUARDED_BY(mutex_) = 0;
  std::uint64_t handedOn_ VX_GUARDED_BY(mutex_) = 0;  // messages the backend accepted since the port opened
  std::uint64_t lostInService_ VX_GUARDED_BY(mutex_) = 0;  // of those, given up as never to be taken
  std::vector<std::string> failures_ VX_GUARDED_BY(mutex_);
  bool queueFullReported_ VX_GUARDED_BY(mutex_) = false;
  std::thread sender_;
};

}  // namespace platform
