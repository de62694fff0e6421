#pragma once

#include <string>
#include <vector>

#include "platform/midi/MidiIn.h"

namespace test {

// A MIDI input whose messages the test hands in itself, from any thread, as the system's MIDI
// service would from its own; it can refuse to open, or say its service went away.
class FedMidiInput final : public platform::MidiInBackend {
 public:
  bool openVirtualPort(const std::string& client, const std::string& port, Deliver deliver, void* context,
                       std::string& reason) override {
    ++tries;
    if (!refuseWith.empty()) {
      reason = refuseWith;
      return false;
    }
    opened = client + ":" + port;
    deliver_ = deliver;
    context_ = context;
    return true;
  }
  void closePort() override { deliver_ = nullptr; }
  bool portLost(std::string& reason) const override {
    reason = lostWith;
    return deliver_ && !lostWith.empty();
  }
  void feed(const std::vector<unsigned char>& bytes) const {
    if (deliver_) deliver_(bytes.data(), bytes.size(), context_);
  }
  void feedMessage(const platform::MidiMessage& m) const {
    if (deliver_) deliver_(m.bytes.data(), m.size, context_);
  }

  std::string refuseWith, opened, lostWith;
  int tries = 0;

 private:
  Deliver deliver_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace test
