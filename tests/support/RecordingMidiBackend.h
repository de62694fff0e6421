#pragma once

#include <string>
#include <vector>

#include "platform/MidiOut.h"

namespace test {

// Records what a MidiOut hands to the system; can be told to refuse opening or sending.
class RecordingMidiBackend : public platform::MidiBackend {
 public:
  using Message = std::vector<unsigned char>;

  bool openVirtualPort(const std::string& clientName, const std::string& portName,
                       std::string& reason) override;
  void closePort() override;
  bool sendMessage(const Message& bytes, std::string& reason) override;

  // Set before opening/sending to make the next calls fail with this reason.
  std::string refuseOpenWith;
  std::string refuseSendWith;

  std::vector<Message> messages;  // every message accepted, in order
  std::vector<std::string> opened;  // "client:port" per successful open
  int closes = 0;
  bool portOpen = false;
};

}  // namespace test
