/*
 * Flattens path commands into polylines: curves and arcs are cut into chords whose ends go through
 * emit, which transforms and checks them and charges them to the budget shared by the drawing's
 * shapes. Chord counts are worked out before the transform, so the constructor scales the allowed
 * error to match. Points gather in the current sub-path until a move, a close or finish ends it
 * and moves it to the outline. Problems are collected along the way and logged together as one
 * line.
 */
#include "platform/svg/SvgOutlineBuilder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/Log.h"
#include "platform/svg/VectorDrawingLimits.h"

namespace platform::svg {
namespace {

using Limits = VectorDrawingLimits;
constexpr double kPi = 3.14159265358979323846;

// Rounds an estimate up to a whole number of chords, at least 1 and at most the limit. The negated
// test sends NaN to 1, and the cap stops infinity, before either reaches a cast that is undefined
// for them.
std::size_t segmentsFor(double estimate) {
  if (!(estimate >= 1.0)) return 1;
  if (estimate >= static_cast<double>(Limits::kMaxSegmentsPerCurve)) return Limits::kMaxSegmentsPerCurve;
  return static_cast<std::size_t>(std::ceil(estimate));
}

}  // namespace

Affine Affine::rotate(double degrees) {
  const double r = degrees * kPi / 180.0;
  return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
}

Affine Affine::skewX(double degrees) {
  return {1, 0, std::tan(degrees * kPi / 180.0), 1, 0, 0};
}

Affine Affine::skewY(double degrees) {
  return {1, std::tan(degrees * kPi / 180.0), 0, 1, 0, 0};
}

// Order matters: translate(10, 0) * scale(2, 2) sends x = 1 to 12, while the reverse product sends
// it to 22.
Affine Affine::operator*(const Affine& m) const {
  return {a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
          b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
}

// The larger singular value of the 2x2 part: s is the sum of the squares of both values and det
// their product up to sign. For scale(3, 4), s = 25, det = 12 and root = 7, giving sqrt(16) = 4.
double Affine::maxScale() const {
  const double s = a * a + b * b + c * c + d * d;
  const double det = a * d - b * c;
  // For a rotation or uniform scale the difference is zero in theory, and rounding may push it
  // just below.
  const double root = std::sqrt(std::max(0.0, s * s - 4.0 * det * det));
  return std::sqrt((s + root) / 2.0);
}

// Later messages are only counted, so a drawing with thousands of problems costs no more memory
// than one with a few.
void DrawingProblems::add(const std::string& message) {
  if (count_ == 0) first_ = message;
  ++count_;
}

void DrawingProblems::report(const std::string& drawingName) const {
  if (count_ == 0) return;
  std::string line = drawingName + ": " + first_;
  if (count_ == 2) line += " (and 1 more problem)";
  if (count_ > 2) line += " (and " + std::to_string(count_ - 1) + " more problems)";
  logError("VectorDrawing", line);
}

OutlineBuilder::OutlineBuilder(const Affine& m, PointBudget& budget, DrawingProblems& problems,
                               std::string where)
    : m_(m), budget_(budget), problems_(problems), where_(std::move(where)) {
  const double scale = m.maxScale();
  // A transform that enlarges ten times leaves a tenth of the error to spend before it. A zero or
  // non-finite scale cannot be divided by usefully, so the plain limit stands in.
  flatness_ = (scale > 0.0 && std::isfinite(scale)) ? Limits::kFlatness / scale : Limits::kFlatness;
  if (!(flatness_ > 0.0)) flatness_ = Limits::kFlatness;
}

void OutlineBuilder::moveTo(double x, double y) {
  // Must come before drawn_ is reset, since it uses the flag to judge the sub-path being ended.
  finishSubPath(false);
  // Kept untransformed, because ensureStarted passes it through emit again.
  startX_ = x;
  startY_ = y;
  drawn_ = false;
  emit(x, y);
}

void OutlineBuilder::lineTo(double x, double y) {
  ensureStarted();
  emit(x, y);
}

void OutlineBuilder::cubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                             double y3) {
  ensureStarted();
  const double dd = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                             std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
  // Cutting a cubic into n equal steps of t leaves an error of at most 0.75 * dd / n², where dd is
  // the larger second difference of the control points. Solved for n, dd = 12 with a flatness of
  // 0.25 gives 6 chords.
  const std::size_t n = segmentsFor(std::sqrt(0.75 * dd / flatness_));
  for (std::size_t i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    const double u = 1.0 - t;
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    emit(w0 * x0 + w1 * x1 + w2 * x2 + w3 * x3, w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3);
  }
  // The loop stops one short so that the end is the given point itself, free of rounding from the
  // weights.
  emit(x3, y3);
}

void OutlineBuilder::quadTo(double x0, double y0, double x1, double y1, double x2, double y2) {
  ensureStarted();
  const double dd = std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2);
  // For a quadratic the bound is dd / (4 n²): dd = 16 with a flatness of 0.25 gives 4 chords.
  const std::size_t n = segmentsFor(std::sqrt(dd / (4.0 * flatness_)));
  for (std::size_t i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    const double u = 1.0 - t;
    emit(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
  }
  emit(x2, y2);
}

void OutlineBuilder::arcTo(double x1, double y1, double rx, double ry, double rotationDegrees, bool largeArc,
                           bool sweep, double x2, double y2) {
  // Comes before the equal-endpoint return, so a move followed only by such an arc counts as drawn
  // and is reported as a single point.
  ensureStarted();
  if (x1 == x2 && y1 == y2) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0.0 || ry == 0.0) {
    emit(x2, y2);
    return;
  }
  const double phi = std::fmod(rotationDegrees, 360.0) * kPi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx = (x1 - x2) / 2.0, dy = (y1 - y2) / 2.0;
  const double x1p = cosPhi * dx + sinPhi * dy;
  const double y1p = -sinPhi * dx + cosPhi * dy;
  // Above 1 the ellipse cannot reach both ends. Scaling by the square root makes it just reach:
  // with radii 1 and ends 4 apart, lambda is 4 and the radii become 2.
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // Once the radii were scaled up the numerator should be zero, and rounding may leave it slightly
  // negative.
  double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two ellipses of these radii pass through both ends; the flags choose between their centres.
  if (largeArc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2.0;
  const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2.0;
  const double theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
  const double theta2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
  double delta = theta2 - theta1;
  // Adds or removes a full turn so the arc runs the way sweep asks: from 170 to -170 degrees the
  // difference is -340, which becomes 20 with sweep set.
  if (!sweep && delta > 0) delta -= 2 * kPi;
  if (sweep && delta < 0) delta += 2 * kPi;
  ellipseArc(cx, cy, rx, ry, cosPhi, sinPhi, theta1, delta);
  emit(x2, y2);
}

void OutlineBuilder::closePath() {
  // A close counts as drawing, so a move closed at once is reported as a single point.
  drawn_ = true;
  finishSubPath(true);
}

std::vector<Polyline> OutlineBuilder::finish() {
  finishSubPath(false);
  return std::move(outline_);
}

void OutlineBuilder::ensureStarted() {
  drawn_ = true;
  // After a close the current sub-path is empty but the start is kept: in "M1 1 L5 1 Z L9 9" the
  // last line begins a new sub-path at 1,1.
  if (current_.empty()) emit(startX_, startY_);
}

// Intermediate points of an arc around (cx, cy); the caller adds the exact end point.
void OutlineBuilder::ellipseArc(double cx, double cy, double rx, double ry, double cosPhi, double sinPhi,
                                double theta1, double delta) {
  const double r = std::max(rx, ry);
  // A chord across an angle s strays r * (1 - cos(s / 2)) from a circle of radius r; this solves
  // for s, using the larger radius as the stricter case. When the flatness is no smaller than the
  // radius, quarter turns are used.
  const double step = flatness_ < r ? 2.0 * std::acos(1.0 - flatness_ / r) : kPi / 2.0;
  // For a huge radius the acos can round to zero, hence the floor under the divisor.
  const std::size_t n = segmentsFor(std::fabs(delta) / std::max(step, 1e-9));
  for (std::size_t i = 1; i < n; ++i) {
    const double t = theta1 + delta * static_cast<double>(i) / static_cast<double>(n);
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    emit(cx + ex * cosPhi - ey * sinPhi, cy + ex * sinPhi + ey * cosPhi);
  }
}

void OutlineBuilder::emit(double x, double y) {
  if (budget_.exhausted) return;
  double px = m_.a * x + m_.c * y + m_.e;
  double py = m_.b * x + m_.d * y + m_.f;
  // Tested before the clamp, which would let NaN through.
  if (!std::isfinite(px) || !std::isfinite(py)) {
    problems_.add(where_ + ": a coordinate is not a finite number; point dropped");
    return;
  }
  if (std::fabs(px) > Limits::kMaxCoordinate || std::fabs(py) > Limits::kMaxCoordinate) {
    problems_.add(where_ + ": a coordinate is out of range; clamped");
    px = std::clamp(px, -Limits::kMaxCoordinate, Limits::kMaxCoordinate);
    py = std::clamp(py, -Limits::kMaxCoordinate, Limits::kMaxCoordinate);
  }
  const Point point{static_cast<float>(px), static_cast<float>(py)};
  if (!current_.empty()) {
    const Point& last = current_.points().back();
    // Compared after the conversion to float, so points that differ only as doubles merge too, and
    // a repeat costs no budget.
    if (last.x == point.x && last.y == point.y) return;
  }
  if (budget_.used >= Limits::kMaxPointsPerFile) {
    // Setting the flag makes later calls return at the top, so the message is added once, and
    // full() tells the path reader to stop.
    budget_.exhausted = true;
    problems_.add(where_ + ": more than " + std::to_string(Limits::kMaxPointsPerFile) +
                  " points in the drawing; the rest is ignored");
    return;
  }
  ++budget_.used;
  current_.addVertex(point);
}

void OutlineBuilder::finishSubPath(bool close) {
  if (current_.empty()) return;
  if (close) {
    const Point first = current_.points().front();
    const Point last = current_.points().back();
    // The first point is already transformed and checked, so its copy is added directly.
    if (current_.size() > 1 && (first.x != last.x || first.y != last.y)) current_.addVertex(first);
    current_.setClosed(true);
  }
  // A move alone is valid and draws nothing (tools end paths with "m 0 0"); drawing commands
  // that all land on one point are worth a word.
  if (current_.size() == 1 && drawn_) problems_.add(where_ + ": a sub-path of a single point");
  outline_.push_back(std::move(current_));
  // A moved-from polyline need not be empty, and ensureStarted relies on empty() to detect a new
  // sub-path.
  current_ = Polyline();
}

}  // namespace platform::svg
