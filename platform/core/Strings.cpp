/*
 * Turns numbers into text and back, splits text, and makes text printable on a terminal. The
 * functions keep no state and report no errors; text that spells no number becomes 0.
 * printableText() walks its input once, asks utf8Length() whether a byte above ASCII starts a
 * sequence it may copy whole, and escapes what fails.
 */
#include "platform/core/Strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {

std::string rangeText(long low, long high) {
  return std::to_string(low) + " to " + std::to_string(high);
}

std::string toString(int value) {
  return std::to_string(value);
}

int toInt(const std::string& text) {
  return std::atoi(text.c_str());
}

float toFloat(const std::string& text) {
  return static_cast<float>(std::atof(text.c_str()));
}

std::vector<std::string> splitString(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> parts;
  // An empty delimiter would be found at once without moving start, and the loop would never end.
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
    // Neighbouring delimiters give empty parts, and so does one at either end: "a,,b," split at
    // "," gives "a", "", "b" and "".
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

namespace {

// The length of the well-formed UTF-8 sequence at `at` (shortest form, no surrogates, at most
// U+10FFFF); 0 when there is none.
std::size_t utf8Length(const std::string& text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would spell a character that fits in two bytes; after ED one
    // above 9F would spell a surrogate.
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Checked before any further byte is read, so a sequence cut off by the end of the text counts
  // as malformed.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string printableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char b) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    out += hex;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) {
        escape(b);
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8Length(text, i);
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
    if (length == 0 || (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      // A malformed start costs one byte and the scan resumes at the next, so E2 82 41 becomes
      // \xE2\x82A. A C1 control is escaped whole: C2 85 becomes \xC2\x85.
      const std::size_t n = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < n; ++k) escape(static_cast<unsigned char>(text[i + k]));
      i += n;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

}  // namespace platform
