#pragma once

#include <string>

// Hue (0..255 scale) to a wavelength of visible light in nanometres; 0 outside the table.
float hueToWavelengthNm(float hue);

// "4.16e+14" style text of a value; `previous` is returned when the value has no exponent
// (not finite).
std::string scientificText(float value, const std::string& previous);
