// "path/vline.svg" and "path/hline.svg": one path each that sweeps the 805 x 800
// painting in parallel passes joined by half-circle turns, so that the sweep
// visits every part of it. Turns are two quarter-circle cubics each.

#include <cstdio>
#include <string>

#include "resources/Canvas.h"
#include "resources/Generators.h"
#include "resources/PaintingLayout.h"

namespace resources {
namespace {

constexpr int kPasses = 20;
constexpr double kSpacing = 40.0;
constexpr double kTurnRadius = kSpacing / 2;
constexpr double kInset = 10.0;        // the turns stay this far inside the painting
constexpr double kArc = 0.5522847498;  // control distance of a quarter circle per unit radius

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string point(double a, double b) {
  return number(a) + "," + number(b);
}

// Passes run along the "along" axis between the two turn lines; "across" steps
// from pass to pass; horizontal passes write (along, across) as (x, y).
std::string sweepData(double alongLength, double acrossLength, bool horizontal) {
  auto pt = [&](double along, double across) {
    return horizontal ? point(along, across) : point(across, along);
  };
  const double first = (acrossLength - (kPasses - 1) * kSpacing) / 2;
  const double start = kInset + kTurnRadius, end = alongLength - kInset - kTurnRadius;
  const double r = kTurnRadius, k = kArc * r;
  std::string d = "M " + pt(start, first);
  for (int i = 0; i < kPasses; ++i) {
    const double c = first + i * kSpacing;
    const bool forward = i % 2 == 0;
    const double to = forward ? end : start;
    d += " L " + pt(to, c);
    if (i + 1 == kPasses) break;
    // Half circle beyond the pass end, from this pass to the next one.
    const double s = forward ? 1.0 : -1.0;
    d += " C " + pt(to + s * k, c) + " " + pt(to + s * r, c + r - k) + " " + pt(to + s * r, c + r);
    d += " C " + pt(to + s * r, c + r + k) + " " + pt(to + s * k, c + 2 * r) + " " + pt(to, c + 2 * r);
  }
  return d;
}

std::string document(const std::string& data) {
  const std::string w = std::to_string(kPaintingWidth), h = std::to_string(kPaintingHeight);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
         "\">\n  <path fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"" + data + "\"/>\n</svg>\n";
}

bool write(const std::string& path, const std::string& text) {
  return writeIfChanged(path, Bytes(text.begin(), text.end()));
}

}  // namespace

bool writePaths(const std::string& folder) {
  bool ok = write(folder + "/path/vline.svg", document(sweepData(kPaintingHeight, kPaintingWidth, false)));
  ok &= write(folder + "/path/hline.svg", document(sweepData(kPaintingWidth, kPaintingHeight, true)));
  return ok;
}

}  // namespace resources
