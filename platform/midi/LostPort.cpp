/*
 * Tracks one lost port, a non-empty name meaning lost, and paces the tries to reopen it.
 */
#include "platform/midi/LostPort.h"

#include "platform/core/Log.h"

namespace platform {

void LostPort::lose(const std::string& portName, const std::string& reason, Clock::time_point now) {
  portName_ = portName;
  next_ = now + kRetryInterval;
  logWarning(module_, "MIDI port \"" + portName + "\" lost: " + reason);
}

bool LostPort::due(Clock::time_point now) {
  if (!lost() || now < next_) return false;
  // Counted from `now`, so a late call gives one try, not a burst.
  next_ = now + kRetryInterval;
  return true;
}

void LostPort::back() {
  if (!lost()) return;
  logRecovered(module_, "MIDI port \"" + portName_ + "\" opened again");
  portName_.clear();
}

}  // namespace platform
