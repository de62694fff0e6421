/*
 * Reads time through one replaceable clock. The elapsed-time functions ask clock(), which gives
 * the installed clock or, without one, the steady clock kept in the platform state; resetting the
 * counter therefore leaves an installed clock as it is.
 */
#include "platform/core/Clock.h"

#include <chrono>

#include "platform/core/PlatformState.h"

namespace platform {
namespace {

std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SteadyClock::SteadyClock() : startNanos_(steadyNanos()) {}
void SteadyClock::reset() {
  startNanos_ = steadyNanos();
}
double SteadyClock::nowSeconds() const {
  return static_cast<double>(steadyNanos() - startNanos_) * 1e-9;
}

void setClock(Clock* c) {
  state().clock = c;
}
Clock& clock() {
  PlatformState& s = state();
  return s.clock ? *s.clock : s.steadyClock;
}
void resetElapsedTimeCounter() {
  state().steadyClock.reset();
}

std::uint64_t getElapsedTimeMillis() {
  const double s = clock().nowSeconds();
  // Checked before the cast because a negative double has no defined unsigned value.
  return s <= 0.0 ? 0 : static_cast<std::uint64_t>(s * 1000.0);
}

float getElapsedTimef() {
  return static_cast<float>(clock().nowSeconds());
}

}  // namespace platform
