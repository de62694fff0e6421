#include "support/RecordingMidiBackend.h"

namespace test {

bool RecordingMidiBackend::openVirtualPort(const std::string& clientName,
                                           const std::string& portName, std::string& reason) {
  if (!refuseOpenWith.empty()) {
    reason = refuseOpenWith;
    return false;
  }
  opened.push_back(clientName + ":" + portName);
  portOpen = true;
  return true;
}

void RecordingMidiBackend::closePort() {
  ++closes;
  portOpen = false;
}

bool RecordingMidiBackend::sendMessage(const Message& bytes, std::string& reason) {
  if (!refuseSendWith.empty()) {
    reason = refuseSendWith;
    return false;
  }
  messages.push_back(bytes);
  return true;
}

}  // namespace test
