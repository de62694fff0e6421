/*
 * Measures a line of points and finds places along it by distance, share of length, vertex index
 * or phase. Resampling and the percent lookup first take the total length and then let walkTo find
 * the segment that holds the target distance. Sums are kept in double and narrowed to float only
 * in the results. The closed flag is passed on to a resampled line but adds no closing segment to
 * the length.
 */
#include "platform/core/Polyline.h"

#include <cmath>
#include <utility>

#include "platform/core/Log.h"

namespace platform {
namespace {

// Widened before subtracting, so the difference is not rounded to float.
double distance(const Point& a, const Point& b) {
  return std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
}

Point lerp(const Point& a, const Point& b, double t) {
  return Point{static_cast<float>(a.x + (static_cast<double>(b.x) - a.x) * t),
               static_cast<float>(a.y + (static_cast<double>(b.y) - a.y) * t)};
}

double totalLength(const std::vector<Point>& points) {
  double sum = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) sum += distance(points[i - 1], points[i]);
  return sum;
}

// The point at `target` along the line, walking forward from segment `segment` whose start lies
// at `segmentStart`; both are advanced so that a sequence of increasing targets costs one pass.
Point walkTo(const std::vector<Point>& points, double target, std::size_t& segment, double& segmentStart) {
  while (segment + 1 < points.size()) {
    const double len = distance(points[segment], points[segment + 1]);
    // Zero-length segments from duplicate points are passed over, as they would divide by zero.
    // For (0,0), (10,0), (10,10) and target 15, the first segment ends at 10, and 5/10 of the
    // second gives (10,5).
    if (segmentStart + len >= target && len > 0.0) {
      return lerp(points[segment], points[segment + 1], (target - segmentStart) / len);
    }
    // Rounding can put a target just past the end; it then gets the last point.
    if (segment + 2 >= points.size()) return points.back();
    segmentStart += len;
    ++segment;
  }
  return points.back();
}

}  // namespace

Polyline::Polyline(std::vector<Point> points, bool closed) : points_(std::move(points)), closed_(closed) {}

float Polyline::length() const {
  return static_cast<float>(totalLength(points_));
}

Polyline Polyline::getResampledBySpacing(float spacing) const {
  Polyline out;
  out.closed_ = closed_;
  // The negated comparison also turns away NaN. The result has no points but keeps the closed
  // flag.
  if (points_.size() < 2 || !(spacing > 0.0f) || !std::isfinite(spacing)) return out;
  const double total = totalLength(points_);
  if (!(total > 0.0) || !std::isfinite(total)) return out;

  double step = spacing;
  // A tiny tolerance keeps an exact multiple of the spacing from losing its last point to rounding.
  double count = std::floor(total / step + 1e-9) + 1.0;
  if (count > static_cast<double>(kMaxResampledPoints)) {
    count = static_cast<double>(kMaxResampledPoints);
    // Widens the step so that the capped points still span the whole line: n points leave n - 1
    // gaps.
    step = total / (count - 1.0);
    logWarning("Polyline", "resampling a line of length " + std::to_string(total) + " capped at " +
                               std::to_string(kMaxResampledPoints) + " points");
  }
  const auto n = static_cast<std::size_t>(count);
  out.points_.reserve(n);
  std::size_t segment = 0;
  double segmentStart = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    // Multiplying by k, rather than adding the step each time, keeps rounding errors from building
    // up. The targets never decrease, as walkTo needs.
    out.points_.push_back(walkTo(points_, static_cast<double>(k) * step, segment, segmentStart));
  }
  // Moves the last sample onto the exact end: length 10 at spacing 3 gives 4 points at 0, 3, 6 and
  // 10 instead of 9. With a spacing longer than the line, the single point is the end.
  out.points_.back() = points_.back();
  return out;
}

Point Polyline::getPointAtPercent(float percent) const {
  if (points_.empty()) return Point{};
  if (points_.size() == 1) return points_.front();
  double f = percent;
  // NaN fails the comparison too and so counts as 0.
  if (!(f > 0.0)) f = 0.0;
  if (f > 1.0) f = 1.0;
  if (f == 1.0) return points_.back();
  std::size_t segment = 0;
  double segmentStart = 0.0;
  return walkTo(points_, f * totalLength(points_), segment, segmentStart);
}

Point Polyline::getPointAtIndexInterpolated(float index) const {
  if (points_.empty()) return Point{};
  const double last = static_cast<double>(points_.size() - 1);
  double i = index;
  if (!(i > 0.0)) i = 0.0;
  // Catching the last vertex here keeps lo + 1 in range below. Index 1.25 lies a quarter of the
  // way from point 1 to point 2.
  if (i >= last) return points_.back();
  const auto lo = static_cast<std::size_t>(i);
  return lerp(points_[lo], points_[lo + 1], i - static_cast<double>(lo));
}

// Picks a vertex without interpolating: with 4 points, phase 0.5 gives index 2. Phases of 0 or
// less give the first point, 1 or more the last. An empty line returns false and leaves out
// untouched.
bool Polyline::pointAtPhase(float phase, Point& out) const {
  if (points_.empty()) return false;
  std::size_t index = 0;
  const float scaled = phase * static_cast<float>(points_.size());
  if (scaled > 0.0f) {
    index =
        scaled >= static_cast<float>(points_.size()) ? points_.size() - 1 : static_cast<std::size_t>(scaled);
    if (index >= points_.size()) index = points_.size() - 1;  // float rounding of very long lines
  }
  out = points_[index];
  return true;
}

}  // namespace platform
