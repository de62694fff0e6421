#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/core/Clock.h"

// What the latency benchmarks time by: the steady clock, in nanoseconds, the program's clock
// started past the loading phase, and the moment a block is first heard.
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

// When the first sample of a block that a 16-bit device would not round to silence is heard, if the
// block was handed over now: the steady clock's nanoseconds, or 0 when the block is silent.
inline std::int64_t firstAudibleNanos(const float* stereo, std::size_t frames, unsigned rate) {
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    if (std::fabs(stereo[i]) > 1.0f / 32768.0f) {
      const double into = static_cast<double>(i / 2) / rate;
      return nanosOf(Steady::now()) + static_cast<std::int64_t>(into * 1e9);
    }
  }
  return 0;
}

}  // namespace bench
