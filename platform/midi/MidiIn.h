#pragma once

#include <string>

namespace platform {

// A MIDI input that the instrument holds under its client name but never opens: it registers
// nothing with the system's MIDI service and receives nothing.
class MidiIn {
 public:
  explicit MidiIn(std::string clientName);

  const std::string& clientName() const { return clientName_; }
  bool isOpen() const { return false; }

 private:
  std::string clientName_;
};

}  // namespace platform
