#pragma once

#include <chrono>
#include <string>

namespace platform {

// A port whose service went away under it (its JACK server ended) and is looked for again, as the
// sound device is: one line when it goes, one when it is back, and between them a quiet try every
// kRetryInterval. Owner's thread.
class LostPort {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRetryInterval{500};

  explicit LostPort(const char* module) : module_(module) {}

  // The port called `portName` went away for `reason`: said once; the first try is due after
  // kRetryInterval.
  void lose(const std::string& portName, const std::string& reason, Clock::time_point now);
  bool lost() const { return !portName_.empty(); }
  const std::string& portName() const { return portName_; }
  // Whether a try to open it again is due now; from a true on, the next one is kRetryInterval away.
  bool due(Clock::time_point now);
  // It opened again: said once, and no longer looked for.
  void back();
  // Closed by its owner: no longer looked for, nothing said.
  void forget() { portName_.clear(); }

 private:
  const char* module_;
  std::string portName_;
  Clock::time_point next_{};
};

}  // namespace platform
