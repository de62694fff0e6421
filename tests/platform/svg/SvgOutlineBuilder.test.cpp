#include "platform/svg/SvgOutlineBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/svg/VectorDrawingLimits.h"

using platform::Point;
using platform::Polyline;
using platform::VectorDrawingLimits;
using platform::svg::Affine;
using platform::svg::DrawingProblems;
using platform::svg::OutlineBuilder;
using platform::svg::PointBudget;

namespace {

struct Built {
  std::vector<Polyline> outline;
  DrawingProblems problems;
  PointBudget budget;
};

template <typename Draw>
Built build(const Affine& m, Draw draw, std::size_t alreadyUsed = 0) {
  Built built;
  built.budget.used = alreadyUsed;
  OutlineBuilder b(m, built.budget, built.problems, "<path> (element 2)");
  draw(b);
  built.outline = b.finish();
  return built;
}

Point at(const Polyline& line, std::size_t i) {
  return line[i];
}

// The largest distance of a chord's middle from the circle it approximates.
double worstChordGap(const Polyline& line, double cx, double cy, double r) {
  double worst = 0.0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const double mx = (line[i - 1].x + line[i].x) / 2.0, my = (line[i - 1].y + line[i].y) / 2.0;
    worst = std::max(worst, std::fabs(std::hypot(mx - cx, my - cy) - r));
  }
  return worst;
}

}  // namespace

TEST(SvgAffine, ComposesInnerFirstAndMeasuresItsLargestStretch) {
  const Affine moveThenTurn = Affine::rotate(90) * Affine::translate(10, 0);
  EXPECT_NEAR(moveThenTurn.e, 0.0, 1e-12);
  EXPECT_NEAR(moveThenTurn.f, 10.0, 1e-12);
  struct Case {
    const char* name;
    Affine m;
    double stretch;
  };
  const Case cases[] = {
      {"identity", Affine{}, 1.0},
      {"scale", Affine::scale(2, -3), 3.0},
      {"rotation", Affine::rotate(33), 1.0},
      {"rotated scale", Affine::rotate(45) * Affine::scale(5, 0.5), 5.0},
      {"skew", Affine::skewX(45), (1.0 + std::sqrt(5.0)) / 2.0},
      {"flat", Affine::scale(0, 0), 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.m.maxScale(), c.stretch, 1e-9) << c.name;
}

// Chords stay within the flatness limit of the true curve in drawing pixels, however much the
// element's transform enlarges it, and every curve ends exactly on its end point.
TEST(SvgOutlineBuilder, CurvesAreFlattenedWithinTheLimitAfterTheTransform) {
  const double limit = VectorDrawingLimits::kFlatness + 1e-3;  // float rounding of the points
  for (double scale : {1.0, 40.0}) {
    SCOPED_TRACE(scale);
    const double r = 100.0 / scale;  // a circle of 100 drawing pixels either way
    const Built arc = build(Affine::scale(scale, scale), [&](OutlineBuilder& b) {
      b.moveTo(r, 0);
      b.arcTo(r, 0, r, r, 0, false, true, -r, 0);
      b.arcTo(-r, 0, r, r, 0, false, true, r, 0);
    });
    ASSERT_EQ(arc.outline.size(), 1u);
    const Polyline& circle = arc.outline[0];
    EXPECT_GT(circle.size(), 40u);
    EXPECT_LT(worstChordGap(circle, 0, 0, 100.0), limit);
    for (const Point& p : circle.points()) EXPECT_NEAR(std::hypot(p.x, p.y), 100.0, 1e-3);
    EXPECT_FLOAT_EQ(circle.points().back().x, 100.0f);

    // A quadratic from (-100, 0) through control (0, -100) to (100, 0) is the parabola
    // y = (x^2 / 100 - 100) / 2; its chords' middles lie above it by at most the limit.
    const Built quad = build(Affine::scale(scale, scale), [&](OutlineBuilder& b) {
      b.moveTo(-r, 0);
      b.quadTo(-r, 0, 0, -r, r, 0);
    });
    ASSERT_EQ(quad.outline.size(), 1u);
    const Polyline& parabola = quad.outline[0];
    double worst = 0.0;
    for (std::size_t i = 1; i < parabola.size(); ++i) {
      const double mx = (parabola[i - 1].x + parabola[i].x) / 2.0;
      const double my = (parabola[i - 1].y + parabola[i].y) / 2.0;
      worst = std::max(worst, std::fabs(my - (mx * mx / 100.0 - 100.0) / 2.0));
    }
    EXPECT_LT(worst, limit);
    EXPECT_FLOAT_EQ(parabola.points().back().x, 100.0f);
    EXPECT_FLOAT_EQ(parabola.points().back().y, 0.0f);
  }
  // A cubic with all four points on a line is a straight run: one chord.
  const Built straight = build(Affine{}, [](OutlineBuilder& b) {
    b.moveTo(0, 0);
    b.cubicTo(0, 0, 10, 0, 20, 0, 30, 0);
  });
  ASSERT_EQ(straight.outline.size(), 1u);
  EXPECT_EQ(straight.outline[0].size(), 2u);
}

TEST(SvgOutlineBuilder, SubPathsCloseDropRepeatsAndRestartFromTheirStart) {
  const Built built = build(Affine::translate(100, 50) * Affine::scale(2, 2), [](OutlineBuilder& b) {
    b.moveTo(1, 1);
    b.lineTo(1, 1);  // a repeat of the point before
    b.lineTo(5, 1);
    b.lineTo(5, 4);
    b.closePath();
    b.lineTo(3, 3);  // after a close: from the closed sub-path's start
    b.moveTo(7, 7);
    b.moveTo(8, 8);  // a bare move draws nothing and is no fault
  });
  ASSERT_EQ(built.outline.size(), 4u);
  const Polyline& triangle = built.outline[0];
  EXPECT_TRUE(triangle.isClosed());
  ASSERT_EQ(triangle.size(), 4u);
  const Point expected[] = {{102, 52}, {110, 52}, {110, 58}, {102, 52}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(at(triangle, i).x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(at(triangle, i).y, expected[i].y) << i;
  }
  ASSERT_EQ(built.outline[1].size(), 2u);
  EXPECT_FLOAT_EQ(built.outline[1][0].x, 102.0f);
  EXPECT_FLOAT_EQ(built.outline[1][1].x, 106.0f);
  EXPECT_EQ(built.outline[2].size(), 1u);
  EXPECT_EQ(built.outline[3].size(), 1u);
  EXPECT_FALSE(built.problems.any());
  EXPECT_EQ(built.budget.used, 7u);
}

// Each fault is counted once and what can be kept is kept.
TEST(SvgOutlineBuilder, BadCoordinatesAreDroppedOrClampedAndCounted) {
  const double inf = std::numeric_limits<double>::infinity();
  const double far = VectorDrawingLimits::kMaxCoordinate * 10;
  const Built built = build(Affine{}, [&](OutlineBuilder& b) {
    b.moveTo(0, 0);
    b.lineTo(inf, 0);     // dropped
    b.lineTo(far, -far);  // clamped
    b.moveTo(3, 3);
    b.lineTo(3, 3);  // a drawn sub-path that never leaves its point
  });
  ASSERT_EQ(built.outline.size(), 2u);
  ASSERT_EQ(built.outline[0].size(), 2u);
  EXPECT_FLOAT_EQ(built.outline[0][1].x, static_cast<float>(VectorDrawingLimits::kMaxCoordinate));
  EXPECT_FLOAT_EQ(built.outline[0][1].y, -static_cast<float>(VectorDrawingLimits::kMaxCoordinate));
  EXPECT_EQ(built.problems.count(), 3u);

  platform::LogCapture log;
  built.problems.report("drawing.svg");
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(
      log.errors()[0],
      "VectorDrawing: drawing.svg: <path> (element 2): a coordinate is not a finite number; point dropped "
      "(and 2 more problems)");
}

// The points a drawing may make are shared by its shapes; once they run out, nothing more is drawn.
TEST(SvgOutlineBuilder, StopsAtTheDrawingsPointBudget) {
  const std::size_t room = 3;
  const Built built = build(
      Affine{},
      [](OutlineBuilder& b) {
        b.moveTo(0, 0);
        for (int i = 1; i < 10; ++i) b.lineTo(i, 0);
        EXPECT_TRUE(b.full());
      },
      VectorDrawingLimits::kMaxPointsPerFile - room);
  ASSERT_EQ(built.outline.size(), 1u);
  EXPECT_EQ(built.outline[0].size(), room);
  EXPECT_TRUE(built.budget.exhausted);
  EXPECT_EQ(built.budget.used, VectorDrawingLimits::kMaxPointsPerFile);
  EXPECT_EQ(built.problems.count(), 1u);
}
