#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi/MidiOut.h"

namespace test {

// Long enough for anything a test sends to go out at the port's pace, even on a loaded machine.
constexpr std::chrono::seconds kAllSent{30};

// Records what a MidiOut hands to the system, and when; can be told to refuse opening or sending,
// and to deliver in rounds like a JACK server. Messages arrive on the port's sender thread: read
// them once the port has flushed or closed.
class RecordingMidiBackend : public platform::MidiBackend {
 public:
  using Message = std::vector<unsigned char>;
  using Clock = std::chrono::steady_clock;

  bool openVirtualPort(const std::string& clientName, const std::string& portName,
                       std::string& reason) override;
  void closePort() override;
  bool sendMessage(const Message& bytes, std::string& reason) override;
  std::optional<std::uint64_t> deliveryRound() const override;

  // Starts delivering in rounds, or ends the current round: what was sent since the last one goes
  // out together, as a JACK period takes everything queued. From any thread.
  void nextRound();
  // How many messages each round delivered, in order.
  std::vector<std::size_t> roundSizes() const;

  std::optional<std::uint64_t> messagesTaken() const override;
  // Starts telling how many messages the service took, and takes every message sent so far that it
  // had not, as a JACK client that runs late takes all its queue holds at once. From any thread.
  void takeOutstanding();
  // How many each takeOutstanding took, in order.
  std::vector<std::size_t> takenBatches() const;

  // The service's MIDI inputs and the port's connections, on the owner's thread: `inputs` as the
  // service lists them, `appeared` counting the ports that appeared, the next `refuseConnects`
  // connections refused.
  std::vector<std::string> midiInputs() override { return inputs; }
  bool connectTo(const std::string& input, std::string& reason) override;
  bool connectedTo(const std::string& input) override;
  std::uint64_t portsAppeared() override { return appeared; }
  std::vector<std::string> inputs;
  std::vector<std::string> connected;
  std::uint64_t appeared = 0;
  int refuseConnects = 0;

  // Set before opening/sending to make the next calls fail with this reason.
  std::string refuseOpenWith;
  std::string refuseSendWith;
  // Set to have an open port lost, as with a JACK server that ended, for this reason.
  std::string lostWith;
  bool portLost(std::string& reason) const override {
    reason = lostWith;
    return portOpen && !lostWith.empty();
  }

  std::vector<Message> messages;          // every message accepted, in order
  std::vector<Clock::time_point> sentAt;  // when each of them went out
  std::vector<std::string> opened;        // "client:port" per successful open
  int openTries = 0;
  int closes = 0;
  bool portOpen = false;

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> inRounds_{false};
  std::atomic<std::uint64_t> round_{0};
  std::size_t roundStart_ = 0;
  std::vector<std::size_t> roundSizes_;
  std::atomic<bool> counting_{false};
  std::atomic<std::uint64_t> taken_{0};
  std::vector<std::size_t> takenBatches_;
};

}  // namespace test
