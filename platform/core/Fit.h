#pragma once

#include "platform/core/Geometry.h"

namespace platform {

// How a composition of a fixed size shows in an area of any size: scaled with its proportions kept
// to the largest size the area holds, centred on whole pixels, the rest of the area left over.
struct Fit {
  float scale = 1.0f;
  int x = 0;  // where the composition's top left lies in the area
  int y = 0;
  int width = 0;  // the composition's size as drawn
  int height = 0;

  // An area point in composition coordinates; points on the bars around it fall outside.
  Point toComposition(float areaX, float areaY) const {
    return Point{(areaX - x) / scale, (areaY - y) / scale};
  }
  bool identity() const { return scale == 1.0f && x == 0 && y == 0; }
};

inline Fit fitInside(int compositionWidth, int compositionHeight, int areaWidth, int areaHeight) {
  Fit fit;
  if (compositionWidth <= 0 || compositionHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return fit;
  const float across = static_cast<float>(areaWidth) / compositionWidth;
  const float down = static_cast<float>(areaHeight) / compositionHeight;
  fit.scale = across < down ? across : down;
  // The side that sets the scale is filled exactly, so no rounding leaves a one-pixel bar there.
  fit.width = across < down ? areaWidth : static_cast<int>(compositionWidth * fit.scale + 0.5f);
  fit.height = across < down ? static_cast<int>(compositionHeight * fit.scale + 0.5f) : areaHeight;
  fit.x = (areaWidth - fit.width) / 2;
  fit.y = (areaHeight - fit.height) / 2;
  return fit;
}

}  // namespace platform
