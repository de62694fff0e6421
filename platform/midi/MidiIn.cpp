#include "platform/midi/MidiIn.h"

#include <utility>

namespace platform {

MidiIn::MidiIn(std::string clientName) : clientName_(std::move(clientName)) {}

}  // namespace platform
