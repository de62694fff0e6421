/*
 * Converts between numbers and text, splits strings and formats readouts; the functions share no
 * state.
 */
#include "platform/Strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {

std::string toString(int value) {
  return std::to_string(value);
}

// Reads a leading number and ignores what follows: "12px" gives 12, and text without a number
// gives 0.
int toInt(const std::string& text) {
  return std::atoi(text.c_str());
}

float toFloat(const std::string& text) {
  return static_cast<float>(std::atof(text.c_str()));
}

// Empty parts are kept: "a,,b" split at "," gives "a", "" and "b", and empty text gives one empty
// part. An empty delimiter returns the text whole, since searching for it would never move
// forward.
std::vector<std::string> splitString(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> parts;
  if (delimiter.empty()) {
    parts.push_back(text);
    return parts;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(delimiter, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
}

std::string formatReadout(float value, int decimals) {
  // Single-precision rounding to two decimals first, so 0.125 shows as 0.13 at two places
  // and readouts do not flicker between neighbouring digits.
  const float rounded = std::round(value * 100.0f) / 100.0f;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals < 0 ? 0 : decimals, static_cast<double>(rounded));
  return buffer;
}

}  // namespace platform
