#pragma once

namespace platform {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// An axis-aligned rectangle in window pixels, origin top left.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

}  // namespace platform
