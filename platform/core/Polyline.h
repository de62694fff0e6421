#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/Geometry.h"

namespace platform {

// An ordered list of points joined by straight segments. A closed outline repeats its first
// point at the end, so its length and end point already include the closing segment.
class Polyline {
 public:
  // Resampling never makes more points than this; longer lines get a wider spacing instead.
  static constexpr std::size_t kMaxResampledPoints = std::size_t{1} << 22;

  Polyline() = default;
  explicit Polyline(std::vector<Point> points, bool closed = false);

  void addVertex(Point point) { points_.push_back(point); }
  void addVertex(float x, float y) { points_.push_back(Point{x, y}); }
  void setClosed(bool closed) { closed_ = closed; }
  bool isClosed() const { return closed_; }

  const std::vector<Point>& points() const { return points_; }
  std::size_t size() const { return points_.size(); }
  bool empty() const { return points_.empty(); }
  const Point& operator[](std::size_t index) const { return points_[index]; }

  // Sum of the segment lengths.
  float length() const;

  // Points `spacing` apart along the line from its start, the last one replaced by this line's
  // own end point, so the end is never lost to rounding. A line with fewer than two points or no
  // length, or a spacing that is not positive, gives an empty polyline.
  Polyline getResampledBySpacing(float spacing) const;

  // The point at fraction `percent` (clamped to 0..1) of the length; (0, 0) when empty.
  Point getPointAtPercent(float percent) const;

  // Interpolates between the points around a fractional index, clamped to the first and last.
  Point getPointAtIndexInterpolated(float index) const;

  // The point at index trunc(phase * size()), kept inside the line: phase 1 (index == size())
  // and beyond give the last point, negative or NaN the first. False, with `out` untouched, when
  // there are no points.
  bool pointAtPhase(float phase, Point& out) const;

 private:
  std::vector<Point> points_;
  bool closed_ = false;
};

}  // namespace platform
