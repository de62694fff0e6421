#pragma once

#include <chrono>
#include <cstdint>

#include "platform/core/Clock.h"

// What the latency benchmarks time by: the steady clock, in nanoseconds, and the program's clock
// started past the loading phase.
namespace bench {

using Steady = std::chrono::steady_clock;

inline std::int64_t nanosOf(Steady::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The real clock, past the loading phase from the start; read from any thread.
class AfterLoading : public platform::Clock {
 public:
  double nowSeconds() const override {
    return 10.001 + std::chrono::duration<double>(Steady::now() - began_).count();
  }

 private:
  const Steady::time_point began_ = Steady::now();
};

}  // namespace bench
