#pragma once

#include <cstdint>

// The program clock's seconds as the whole milliseconds the frame counts (the loading phase's
// length, a performance's start), cut rather than rounded, as the clock's own counter would be.
inline double wholeMillis(double seconds) {
  return seconds <= 0.0 ? 0.0 : static_cast<double>(static_cast<std::uint64_t>(seconds * 1000.0));
}
