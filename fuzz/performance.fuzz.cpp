// The performance parser on arbitrary bytes: it must never crash, must refuse with one printable
// line, and what it accepts must keep within the times and frame count a performance can have and
// read back the same once written.
#include "src/performance/Performance.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"

namespace {

bool printableLine(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return !text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Performance p;
  std::string error;
  if (!parsePerformance(text, p, error)) {
    check(printableLine(error));
    return 0;
  }
  const double start = p.state.startSeconds;
  check(start >= 0.0 && start <= kPerformanceLatestSeconds);
  check(p.frameCount >= 0 && p.frameCount <= kPerformanceMostFrames);
  std::int64_t frames = 0;
  double last = start;
  for (const PerformanceFrame& f : p.frames) {
    check(f.count >= 1);
    check(f.seconds >= last);
    last = f.lastSeconds();
    check(last <= start + kPerformanceLongestSeconds + 1e-6);
    frames += f.count;
  }
  check(frames == p.frameCount);
  check(p.endSeconds >= last);
  check(p.endSeconds <= start + kPerformanceLongestSeconds + kPerformanceFrameSeconds + 1e-6);

  // The state as a recording writes it reads back as the same state.
  Performance again;
  check(parsePerformance(performanceStateText(p.state) + "end\n", again, error));
  check(performanceStateText(again.state) == performanceStateText(p.state));
  return 0;
}
