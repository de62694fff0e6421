#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/svg/VectorDrawingLimits.h"

// The text layer of SVG drawings: its numbers and its path data, read into absolute drawing commands.
namespace platform::svg {

// Whitespace and the comma, which separate numbers in SVG attributes.
bool isSeparator(char ch);

// Numbers in the SVG grammar: "-.5.5" is two numbers, "1e-3" one; no hex, inf or nan.
class NumberScanner {
 public:
  // Reads `text` in place: it must outlive the scanner.
  explicit NumberScanner(const std::string& text);
  explicit NumberScanner(std::string&&) = delete;

  void skipSeparators();
  bool atEnd() const { return p_ >= end_; }
  char peek() const { return *p_; }
  void advance() { ++p_; }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  // After separators, whether a number may start here (a digit, a point or a sign).
  bool atNumber();

  // Reads one number; false, with nothing consumed, when none starts here. A number beyond the
  // limit's kMaxNumber is clamped and remembered (clamped()); one too small for a double reads as 0.
  bool number(double& out);
  // Arc flags are single digits and need no separator: "a1 1 0 00 1 1".
  bool flag(bool& out);

  bool clamped() const { return clamped_; }

 private:
  const char* p_;
  const char* end_;
  const char* begin_;
  bool clamped_ = false;
};

// Receives path data as absolute drawing commands, the current point passed in where a segment
// starts from it.
class PathSink {
 public:
  virtual ~PathSink() = default;
  // True once the sink takes no more: the reading stops there.
  virtual bool full() const { return false; }
  virtual void moveTo(double x, double y) = 0;
  virtual void lineTo(double x, double y) = 0;
  virtual void cubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                       double y3) = 0;
  virtual void quadTo(double x0, double y0, double x1, double y1, double x2, double y2) = 0;
  virtual void arcTo(double x1, double y1, double rx, double ry, double rotationDegrees, bool largeArc,
                     bool sweep, double x2, double y2) = 0;
  virtual void closePath() = 0;
};

// Reads the value of a path's "d" into `sink` until its end or its first fault, as SVG renders a path
// up to the fault: every command, absolute and relative, with implicit repeats and the reflected
// control points of S and T. Returns what was wrong, in order (the fault with its offset, a number
// clamped); empty when nothing was.
std::vector<std::string> parsePathData(const std::string& d, PathSink& sink);

}  // namespace platform::svg
