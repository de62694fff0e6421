#pragma once

namespace platform {

// Maps value from [inMin, inMax] onto [outMin, outMax]; outMin when the input range is empty.
float mapLinear(float value, float inMin, float inMax, float outMin, float outMax, bool clamp = false);
double mapLinearDouble(double value, double inMin, double inMax, double outMin, double outMax,
                       bool clamp = false);

}  // namespace platform
