#pragma once

#include <cstdint>

namespace platform {

// The one time source of the program: the frame loop and every timer read it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double nowSeconds() const = 0;
};

// Real time since construction or the last reset.
class SteadyClock : public Clock {
 public:
  SteadyClock();
  void reset();
  double nowSeconds() const override;

 private:
  std::int64_t startNanos_;
};

// Time that moves only when a test moves it.
class ManualClock : public Clock {
 public:
  void setMillis(double millis) { seconds_ = millis / 1000.0; }
  void setSeconds(double seconds) { seconds_ = seconds; }
  void advanceMillis(double millis) { seconds_ += millis / 1000.0; }
  double nowSeconds() const override { return seconds_; }

 private:
  double seconds_ = 0.0;
};

// Installs the clock read by getElapsedTime*; nullptr restores the steady clock.
void setClock(Clock* clock);
Clock& clock();

// Restarts the steady clock; the loop does it just before the window opens.
void resetElapsedTimeCounter();

std::uint64_t getElapsedTimeMillis();
float getElapsedTimef();

}  // namespace platform
