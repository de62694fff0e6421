/*
 * Checks that resampling a polyline by distance steps along it at multiples of the spacing and
 * finishes exactly on the source's last point, and that lookups by phase, percent and fractional
 * index clamp instead of leaving the line. The resampled points are compared with
 * getPointAtPercent, so that lookup has to be right as well. The literal points of the bent line
 * and of the corner pin both without relying on each other.
 */
#include "platform/core/Polyline.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/core/Log.h"
#include "tests/platform/SamePoints.h"

using platform::Point;
using platform::Polyline;
using test::samePoints;

TEST(PolylineResampling, SpacedPointsEndOnTheSourceEndPoint) {
  struct Case {
    const char* name;
    Polyline source;
    float spacing;
    // For a line with length this is floor(length / spacing) + 1, and the last point moves to the
    // end of the line: length 10 at spacing 4 gives 0, 4 and 10, not 8. Length 0.5 at spacing 1
    // leaves one point, the end.
    std::size_t count;
  } cases[] = {
      {"length 10.5", Polyline({{0, 0}, {10.5f, 0}}), 1, 11},
      {"exact multiple", Polyline({{0, 0}, {10, 0}}), 1, 11},
      {"bends", Polyline({{0, 0}, {3, 0}, {3, 4}, {0, 4}}), 1, 11},
      {"closed square", Polyline({{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}}, true), 1, 21},
      {"shorter than the spacing", Polyline({{0, 0}, {0.5f, 0}}), 1, 1},
      {"wide spacing", Polyline({{0, 0}, {10, 0}}), 4, 3},
      {"single point", Polyline({{5, 5}}), 1, 0},
      {"no length", Polyline({{5, 5}, {5, 5}}), 1, 0},
      {"zero spacing", Polyline({{0, 0}, {1, 0}}), 0, 0},
      {"NaN spacing", Polyline({{0, 0}, {1, 0}}), std::numeric_limits<float>::quiet_NaN(), 0},
      {"empty", Polyline(), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Polyline r = c.source.getResampledBySpacing(c.spacing);
    ASSERT_EQ(r.size(), c.count);
    // An empty result has no back() to read, and its source may have no points or no length to
    // divide by.
    if (c.count == 0) continue;
    EXPECT_EQ(r.points().back().x, c.source.points().back().x);
    EXPECT_EQ(r.points().back().y, c.source.points().back().y);
    EXPECT_EQ(r.isClosed(), c.source.isClosed());
    // The last point is left out because it need not lie on its multiple: for length 10.5 it is at
    // 10.5, while k = 10 would ask for 10.
    for (std::size_t k = 0; k + 1 < r.size(); ++k) {
      const Point expected = c.source.getPointAtPercent(k * c.spacing / c.source.length());
      EXPECT_NEAR(r[k].x, expected.x, 1e-4f);
      EXPECT_NEAR(r[k].y, expected.y, 1e-4f);
    }
  }
  const Polyline bends = Polyline({{0, 0}, {3, 0}, {3, 4}, {0, 4}}).getResampledBySpacing(1);
  EXPECT_TRUE(samePoints(
      bends, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 4}, {1, 4}, {0, 4}}));

  // A line too long for its spacing is capped, still ending on its end point.
  platform::LogCapture log;
  // Uncapped, this would be 2e7 / 1e-3, about 2e10 points.
  const Polyline huge = Polyline({{-1e7f, 0}, {1e7f, 0}}).getResampledBySpacing(1e-3f);
  EXPECT_EQ(huge.size(), Polyline::kMaxResampledPoints);
  EXPECT_EQ(huge.points().back().x, 1e7f);
}

TEST(PolylineLookup, PhaseIndexStaysInsideTheLine) {
  std::vector<Point> points;
  // Each x equals its index, so the x read back tells which point was chosen.
  for (int i = 0; i < 805; ++i) points.push_back(Point{static_cast<float>(i), 0});
  const Polyline line(points);
  struct Case {
    float phase;
    // A phase of 0.99995 must give 804: truncating 0.99995 * 804 = 803.96 would stop one point
    // short.
    float x;
  } cases[] = {{0.5f, 402},
               {0.0f, 0},
               {1.0f, 804},
               {1.5f, 804},
               {0.99995f, 804},
               {-0.1f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 804}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    Point p{-1, -1};
    ASSERT_TRUE(line.pointAtPhase(c.phase, p));
    EXPECT_EQ(p.x, c.x);
  }
  Point untouched{7, 7};
  EXPECT_FALSE(Polyline().pointAtPhase(1.0f, untouched));
  EXPECT_EQ(untouched.x, 7);

  // The length is 20, so 0.75 is 15 along: the whole first leg and 5 up the second.
  const Polyline corner({{0, 0}, {10, 0}, {10, 10}});
  const struct {
    float percent;
    Point expected;
  } along[] = {{0.25f, {5, 0}}, {0.5f, {10, 0}}, {0.75f, {10, 5}}, {2, {10, 10}}, {-1, {0, 0}}};
  for (const auto& a : along) {
    const Point p = corner.getPointAtPercent(a.percent);
    EXPECT_NEAR(p.x, a.expected.x, 1e-5f);
    EXPECT_NEAR(p.y, a.expected.y, 1e-5f);
  }
  // Here the fraction is between neighbouring points, not along the length: 1.5 is halfway from
  // point 1 to point 2.
  const Point half = corner.getPointAtIndexInterpolated(1.5f);
  EXPECT_NEAR(half.y, 5.0f, 1e-6f);
  EXPECT_EQ(corner.getPointAtIndexInterpolated(9).y, 10.0f);
  EXPECT_EQ(Polyline().getPointAtPercent(0.5f).x, 0.0f);
}
