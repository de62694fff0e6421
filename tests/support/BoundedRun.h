#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace test {

// What running a piece of code under a time and memory bound came to.
struct BoundedOutcome {
  bool finished = false;  // false: killed at the deadline, or ended by a signal (memory ran out)
  bool timedOut = false;
  std::string failure;        // what the code reported; empty when it held
  double seconds = 0.0;       // wall time to the end
  double peakGrowthMB = 0.0;  // the most resident memory beyond what the test process held
  std::string summary() const;
};

// Runs `body` in a forked copy of the test process, so a bomb that is not defused cannot hold the
// test for minutes or take the machine's memory: its address space may grow by `memoryMB` at most
// (as `ulimit -v` would, on top of what the process has reserved, sanitizer shadow included), and it
// is killed after `limit`. `body` returns an empty string when what it checked held, else what went
// wrong.
BoundedOutcome runBounded(const std::function<std::string()>& body, std::chrono::milliseconds limit,
                          std::size_t memoryMB);

}  // namespace test
