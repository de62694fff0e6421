// The path data reader on arbitrary text: no crash, every number it hands on is finite and within
// reach of the number limit (relative steps add up, but never past the sum of clamped numbers), and it
// names at most two problems: the fault that stopped it and a clamped number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/svg/SvgPathData.h"
#include "platform/svg/VectorDrawingLimits.h"

namespace {

using Limits = platform::VectorDrawingLimits;

class CheckingSink : public platform::svg::PathSink {
 public:
  explicit CheckingSink(double bound) : bound_(bound) {}

  void moveTo(double x, double y) override { take({x, y}); }
  void lineTo(double x, double y) override { take({x, y}); }
  void cubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3) override {
    take({x0, y0, x1, y1, x2, y2, x3, y3});
  }
  void quadTo(double x0, double y0, double x1, double y1, double x2, double y2) override {
    take({x0, y0, x1, y1, x2, y2});
  }
  void arcTo(double x1, double y1, double rx, double ry, double rotation, bool, bool, double x2,
             double y2) override {
    take({x1, y1, x2, y2});
    check(std::fabs(rx) <= Limits::kMaxNumber);
    check(std::fabs(ry) <= Limits::kMaxNumber);
    check(std::fabs(rotation) <= Limits::kMaxNumber);
  }
  void closePath() override {}

 private:
  void take(std::initializer_list<double> values) {
    for (double v : values) check(std::isfinite(v) && std::fabs(v) <= bound_);
  }
  double bound_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string d(reinterpret_cast<const char*>(data), size);
  // Each number moves the current point by at most the limit (a reflected control point lies twice
  // that away), and a number takes at least one byte.
  const double bound = 3.0 * Limits::kMaxNumber * (static_cast<double>(size) + 1.0);
  CheckingSink sink(bound);
  const std::vector<std::string> problems = platform::svg::parsePathData(d, sink);
  check(problems.size() <= 2);
  return 0;
}
