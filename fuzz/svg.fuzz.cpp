// The SVG reader on arbitrary text: no crash, at most one error line per drawing, and every point
// it gives is a finite number inside the coordinate limit, never more of them than the limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/core/Log.h"
#include "platform/svg/VectorDrawing.h"

namespace {

int linesLogged = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool counting = [] {
    platform::setLogSink([](platform::LogLevel, const std::string&, const std::string&) { ++linesLogged; });
    return true;
  }();
  (void)counting;

  using Limits = platform::VectorDrawingLimits;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // At the drawing's own size, and fitted to the painting as the sweep reads it.
  for (const platform::VectorViewport viewport :
       {platform::VectorViewport{}, platform::VectorViewport{805, 800}}) {
    linesLogged = 0;
    const auto paths = platform::parseVectorDrawing(text, "fuzz.svg", viewport);
    check(linesLogged <= 1);

    std::size_t points = 0;
    for (const auto& path : paths) {
      for (const auto& line : path.outline) {
        points += line.size();
        for (const auto& p : line.points()) {
          check(std::isfinite(p.x) && std::isfinite(p.y));
          check(std::fabs(p.x) <= Limits::kMaxCoordinate && std::fabs(p.y) <= Limits::kMaxCoordinate);
        }
      }
    }
    check(points <= Limits::kMaxPointsPerFile);
  }
  return 0;
}
