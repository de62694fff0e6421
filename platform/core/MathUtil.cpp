/*
 * Maps values linearly between ranges, with one template for float and double, and converts
 * doubles to int within the int range.
 */
#include "platform/core/MathUtil.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace platform {
namespace {

template <typename T>
T mapImpl(T value, T inMin, T inMax, T outMin, T outMax, bool clamp, T epsilon) {
  // Avoids dividing by zero. Both versions pass the float epsilon, so even in double a range
  // narrower than about 1.2e-7 counts as empty.
  if (std::fabs(inMin - inMax) < epsilon) return outMin;
  T out = (value - inMin) / (inMax - inMin) * (outMax - outMin) + outMin;
  if (clamp) {
    // A reversed output range swaps the bounds: 12 from 0..10 onto 100..0 gives -20, held to 0.
    if (outMax < outMin) {
      out = std::min(outMin, std::max(outMax, out));
    } else {
      out = std::min(outMax, std::max(outMin, out));
    }
  }
  return out;
}

}  // namespace

float mapLinear(float value, float inMin, float inMax, float outMin, float outMax, bool clamp) {
  return mapImpl<float>(value, inMin, inMax, outMin, outMax, clamp, FLT_EPSILON);
}

double mapLinearDouble(double value, double inMin, double inMax, double outMin, double outMax, bool clamp) {
  return mapImpl<double>(value, inMin, inMax, outMin, outMax, clamp, FLT_EPSILON);
}

int toIntClamped(double value) {
  if (std::isnan(value)) return 0;
  // Tested before the cast, which is undefined for values beyond int.
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace platform
