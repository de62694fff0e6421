#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/Polyline.h"
#include "platform/svg/SvgPathData.h"

// The geometry layer of SVG drawings: drawing commands turned into transformed, flattened polylines.
namespace platform::svg {

// x' = a x + c y + e, y' = b x + d y + f
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Affine rotate(double degrees);
  static Affine skewX(double degrees);
  static Affine skewY(double degrees);

  // Applies `m` first, then this.
  Affine operator*(const Affine& m) const;

  // Largest stretch this applies to any direction, so flattening can stay fine after scaling.
  double maxScale() const;
};

// Every problem of one file ends in a single log line: the first problem and how many followed.
class DrawingProblems {
 public:
  void add(const std::string& message);
  bool any() const { return count_ > 0; }
  std::size_t count() const { return count_; }
  // Logs the line, naming the drawing, if there was any problem.
  void report(const std::string& drawingName) const;

 private:
  std::string first_;
  std::size_t count_ = 0;
};

// The points one drawing may still make, shared by all its shapes.
struct PointBudget {
  std::size_t used = 0;
  bool exhausted = false;
};

// Turns drawing commands in an element's own coordinates into polylines in drawing pixels: `m`
// applied, curves and arcs flattened to chords within the flatness limit after the transform, points
// that repeat the one before dropped, coordinates kept finite and within the limits. One polyline per
// sub-path; a sub-path of a single point is kept and, unless it is a bare move, reported.
class OutlineBuilder : public PathSink {
 public:
  // `where` names the element in the problems reported.
  OutlineBuilder(const Affine& m, PointBudget& budget, DrawingProblems& problems, std::string where);

  bool full() const override { return budget_.exhausted; }
  void moveTo(double x, double y) override;
  void lineTo(double x, double y) override;
  void cubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
               double y3) override;
  void quadTo(double x0, double y0, double x1, double y1, double x2, double y2) override;
  // The endpoint form of an elliptical arc, with the out-of-range rules of SVG: equal endpoints
  // draw nothing, a zero radius draws a straight line, radii too small to reach are scaled up.
  void arcTo(double x1, double y1, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep,
             double x2, double y2) override;
  // A command after a close without a move starts again from the closed sub-path's start.
  void closePath() override;

  // The outline so far, the open sub-path ended.
  std::vector<Polyline> finish();

 private:
  void ensureStarted();
  void ellipseArc(double cx, double cy, double rx, double ry, double cosPhi, double sinPhi, double theta1,
                  double delta);
  void emit(double x, double y);
  void finishSubPath(bool close);

  Affine m_;
  PointBudget& budget_;
  DrawingProblems& problems_;
  std::string where_;
  double flatness_;
  double startX_ = 0.0, startY_ = 0.0;
  bool drawn_ = false;  // a drawing command followed the sub-path's move
  Polyline current_;
  std::vector<Polyline> outline_;
};

}  // namespace platform::svg
