/*
 * Splits a line into words at blanks, reads them one after another against a type and a range, and
 * formats numbers so that reading them back gives the same value. A LineReader takes the first
 * word as the keyword and starts reading at the second. A typed read that succeeds moves on by one
 * word; one that fails stays where it is and leaves its message in `error`. Callers chain reads
 * with && and finish with done(), so the first failure is the one reported and leftover words are
 * refused.
 */
#pragma once

// The words of a performance's lines: how a line is read, word by word, and how values are written.
// Shared by the performance format and the table of what a performance records.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Strings.h"
#include "src/instrument/InstrumentSizes.h"

namespace performance_lines {

// Seventeen significant digits bring a finite double back exactly through strtod.
inline std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}
// Nine significant digits are enough for a float to come back exactly: 0.15f is written as
// 0.150000006, which real() narrows to the same float.
inline std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}
inline std::string number(int v) {
  return std::to_string(v);
}
inline const char* onOff(bool on) {
  return on ? "on" : "off";
}

inline std::string quoted(const std::string& word) {
  return "\"" + platform::printableText(word) + "\"";
}

inline std::string lineError(int number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

// The scan modes a performance names.
inline bool knownMode(const std::string& mode) {
  for (const char* m : {"pointer", "grid", "bounce", "vertical", "horizontal"}) {
    if (mode == m) return true;
  }
  return false;
}

// Appends the line `key value value...` to `text`.
inline void line(std::string& text, const std::string& key, const std::vector<std::string>& values) {
  text += key;
  for (const std::string& v : values) text += " " + v;
  text += "\n";
}

// Reads the words of one line, each check naming what was expected when it fails.
class LineReader {
 public:
  static constexpr double kLargest = 1e300;

  // Words are split at the blanks a stream splits at, without a stream for every line.
  LineReader(const std::string& line, int number) : number_(number) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed,
    // so a line that ends in a carriage return reads like one without.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && blank(line[i])) ++i;
      std::size_t end = i;
      while (end < line.size() && !blank(line[end])) ++end;
      if (end > i) words_.emplace_back(line, i, end - i);
      i = end;
    }
  }
  // A stored word has at least one character, so words_[0][0] exists once the list is known not to
  // be empty. A # starts a comment only in the first word. keyword() makes no such test: ask
  // empty() first.
  bool empty() const { return words_.empty() || words_[0][0] == '#'; }
  const std::string& keyword() const { return words_[0]; }
  bool more() const { return next_ < words_.size(); }
  const std::vector<std::string>& words() const { return words_; }
  std::size_t position() const { return next_; }

  bool real(double& out, const std::string& what, double low = -kLargest, double high = kLargest) {
    if (!more()) return fail(what);
    const std::string& w = words_[next_];
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(w.c_str(), &end);
    // Each test stops something strtod lets through: trailing text as in 1.5x, a value out of a
    // double's range, and the words inf and nan. A NaN would pass both range comparisons, so
    // isfinite must stay.
    if (end == w.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high)
      return fail(what);
    out = v;
    ++next_;
    return true;
  }
  bool real(float& out, const std::string& what, double low = -kLargest, double high = kLargest) {
    // A double beyond a float's range has no float to become.
    constexpr double kFloatLargest = std::numeric_limits<float>::max();
    double v = 0;
    // The limits are narrowed to a float's range before the read, so 1e39 is refused with the
    // caller's wording and never reaches the cast.
    if (!real(v, what, std::max(low, -kFloatLargest), std::min(high, kFloatLargest))) return false;
    out = static_cast<float>(v);
    return true;
  }
  bool integer(int& out, const std::string& what, long low, long high) {
    if (!more()) return fail(what);
    const std::string& w = words_[next_];
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(w.c_str(), &end, 10);
    // The range is tested while the value is still a long, so the cast to int loses nothing as
    // long as the caller's limits fit an int.
    if (end == w.c_str() || *end != '\0' || errno != 0 || v < low || v > high) return fail(what);
    out = static_cast<int>(v);
    ++next_;
    return true;
  }
  bool wholeNumber(std::int64_t& out, const std::string& what, long long low, long long high) {
    if (!more()) return fail(what);
    const std::string& w = words_[next_];
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(w.c_str(), &end, 10);
    if (end == w.c_str() || *end != '\0' || errno != 0 || v < low || v > high) return fail(what);
    out = static_cast<std::int64_t>(v);
    ++next_;
    return true;
  }
  // Takes the next word when it is `w`.
  bool take(const char* w) {
    if (!more() || words_[next_] != w) return false;
    ++next_;
    return true;
  }
  bool flag(bool& out, const std::string& what) {
    if (!more()) return fail(what);
    const std::string& w = words_[next_];
    if (w == "on" || w == "1") {
      out = true;
    } else if (w == "off" || w == "0") {
      out = false;
    } else {
      return fail(what);
    }
    ++next_;
    return true;
  }
  bool word(std::string& out, const std::string& what) {
    if (!more()) return fail(what);
    out = words_[next_++];
    return true;
  }
  bool done() {
    if (!more()) return true;
    // Reading starts at word 1, so there is a word before this one to quote.
    return fail("the end of the line after " + quoted(words_[next_ - 1]));
  }
  bool fail(const std::string& what) {
    std::string found = more() ? quoted(words_[next_]) : "the end of the line";
    error = "line " + std::to_string(number_) + ": expected " + what + ", found " + found;
    return false;
  }

  std::string error;

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 1;
  int number_;
};

inline bool readOctaves(LineReader& in, std::array<int, kOctaveBanks>& out) {
  for (int& b : out) {
    if (!in.integer(b, "8 octave switches (0 or 1)", 0, 1)) return false;
  }
  return true;
}

}  // namespace performance_lines
