#pragma once

namespace platform {

// Maps value from [inMin, inMax] onto [outMin, outMax]; outMin when the input range is empty.
float mapLinear(float value, float inMin, float inMax, float outMin, float outMax, bool clamp = false);
double mapLinearDouble(double value, double inMin, double inMax, double outMin, double outMax,
                       bool clamp = false);

// The nearest int at or toward zero from value, held to the int range (0 for NaN): a float or double
// beyond it has no int to become.
int toIntClamped(double value);

}  // namespace platform
