#include "src/colour/ColourAnalysis.h"

#include <sstream>

#include "platform/core/MathUtil.h"

namespace {

struct WavelengthRange {
  double lowBound, highBound;  // compared in double precision
  float low, high;             // end points of the map, single precision
  float nmLow, nmHigh;
};

// Hue ranges on the 0..255 scale, tested in this order; the first that holds wins.
// Every range is open below and closed above, except the first, open at 255.
const WavelengthRange kRanges[] = {
    {244.375, 255.0, 244.375f, 255.0f, 780.0f, 720.0f},
    {0.0, 85.0 / 6.0, 0.0f, 85.0f / 6.0f, 720.0f, 625.0f},
    {85.0 / 6.0, 31.875, 85.0f / 6.0f, 31.875f, 625.0f, 590.0f},
    {31.875, 53.125, 31.875f, 53.125f, 590.0f, 565.0f},
    {53.125, 106.25, 53.125f, 106.25f, 565.0f, 500.0f},
    {106.25, 138.125, 106.25f, 138.125f, 500.0f, 485.0f},
    {138.125, 2125.0 / 12.0, 138.125f, 2125.0f / 12.0f, 485.0f, 440.0f},
    {2125.0 / 12.0, 244.375, 2125.0f / 12.0f, 244.375f, 440.0f, 380.0f},
};

}  // namespace

float hueToWavelengthNm(float hue) {
  const double h = hue;
  bool first = true;
  for (const WavelengthRange& r : kRanges) {
    const bool belowHigh = first ? h < r.highBound : h <= r.highBound;
    first = false;
    if (h > r.lowBound && belowHigh) return platform::mapLinear(hue, r.low, r.high, r.nmLow, r.nmHigh);
  }
  return 0.0f;
}

std::string scientificText(float value, const std::string& previous) {
  std::ostringstream stream;
  stream.setf(std::ios::scientific, std::ios::floatfield);
  stream.precision(2);
  stream << value;
  const std::string text = stream.str();
  const std::size_t e = text.find('e');
  const std::size_t d = text.find('.');
  if (e == std::string::npos || d == std::string::npos || e == 0 || d == 0) return previous;
  std::string out = text.substr(0, d + 3) + text.substr(e, 2);
  // Keeps two exponent digits, as the readout has room for.
  if (text.size() - 2 > e + 1) out += text.substr(text.size() - 2);
  return out;
}
