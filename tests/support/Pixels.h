#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Colour.h"
#include "platform/window/Window.h"

namespace test {

// Whether two colours are within `tolerance` of each other in every channel but alpha.
inline bool nearRgb(const platform::Colour& a, const platform::Colour& b, int tolerance) {
  const auto close = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// The same, alpha included.
inline bool nearRgba(const platform::Colour& a, const platform::Colour& b, int tolerance) {
  return nearRgb(a, b, tolerance) && a.a - b.a <= tolerance && b.a - a.a <= tolerance;
}

// The opaque colour a window shows at (x, y) of its composition.
inline platform::Colour screenPixel(const platform::AppRunner& runner, int x, int y) {
  const std::vector<std::uint8_t> p = runner.readPixels(x, y, 1, 1);
  return platform::Colour(p[0], p[1], p[2], 255);
}

}  // namespace test
