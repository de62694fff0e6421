/*
 * Parses small SVG texts and files and checks the outlines they give, point by point, together
 * with what is logged. The tests are mostly tables: a row's markup is wrapped by svg, pathSvg or
 * inkscapeSvg, parsed through outlinesOf, flattened into one list of polylines in drawing order
 * and compared with points worked out by hand. A LogCapture made inside the loop tells a valid
 * drawing, which logs no error, from a faulty one, which logs a single line naming the file. The
 * file tests at the end go through VectorDrawing::load and change the shared data path root, which
 * their fixture puts back.
 */
#include "platform/svg/VectorDrawing.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/files/DataPath.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"
#include "tests/platform/SamePoints.h"

using platform::parseVectorDrawing;
using platform::Point;
using platform::Polyline;
using platform::VectorDrawing;
using platform::VectorPath;
using test::samePoints;

namespace {

constexpr float kFlat = 0.06f;  // flattening tolerance plus float rounding
constexpr float kPi = 3.14159265f;
constexpr float kHalfRoot2 = 0.70710678f;

// The root has a width and height but no viewBox, so a user unit is one drawing pixel and the
// expected points can be written in the numbers of the markup. Percentages in a body resolve
// against 805 by 800.
std::string svg(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"805\" height=\"800\">" + body + "</svg>";
}
// The path data goes between double quotes as it stands, so it must not hold a double quote, an
// ampersand or a less-than sign, or the XML itself would be broken rather than the path.
std::string pathSvg(const std::string& d) {
  return svg("<path d=\"" + d + "\"/>");
}

// Every outline of every path, in order.
std::vector<Polyline> outlines(const std::vector<VectorPath>& paths) {
  std::vector<Polyline> out;
  for (const VectorPath& p : paths) out.insert(out.end(), p.outline.begin(), p.outline.end());
  return out;
}
// The name given here, t.svg, is what the tests of faulty drawings look for in the log. No
// viewport is passed, so the drawing is parsed with the parser's default one.
std::vector<Polyline> outlinesOf(const std::string& text) {
  return outlines(parseVectorDrawing(text, "t.svg"));
}

// Starts from the largest float so that the first point replaces it; a line without points would
// return that start value.
float minY(const Polyline& l) {
  float m = std::numeric_limits<float>::max();
  for (const Point& p : l.points()) m = std::min(m, p.y);
  return m;
}
float maxY(const Polyline& l) {
  // The start is minus the largest float. numeric_limits<float>::min() would be wrong here: it is
  // the smallest positive normal value, and a line lying wholly at negative y would never replace
  // it.
  float m = -std::numeric_limits<float>::max();
  for (const Point& p : l.points()) m = std::max(m, p.y);
  return m;
}

}  // namespace

TEST(VectorDrawingPathData, StraightCommandsAbsoluteRelativeAndImplicitRepeats) {
  // Despite its name this is a triangle: two drawn sides and the closing diagonal back to (10,
  // 10). The start stands twice because closing a path adds its first point again.
  const std::vector<Point> square{{10, 10}, {15, 10}, {15, 15}, {10, 10}};
  // One row is a path and the points of its sub-paths, one inner list for each. In "h2 3 v2 3" the
  // letter is repeated for its second number: x goes 10, 12, 15, then y goes 10, 12, 15. In
  // "M-.5.5l1e1-1E1" a second dot or a minus sign starts a new number, so the line goes by (10,
  // -10) from (-0.5, 0.5) to (9.5, -9.5).
  struct Case {
    const char* d;
    std::vector<std::vector<Point>> expected;
  } cases[] = {
      {"M10 10 h 5 v 5 z", {square}},
      {"M10 10 H15 V15 Z", {square}},
      {"m10 10 l5 0 l0 5 z", {square}},
      {"M10,10L15,10,15,15z", {square}},  // implicit L repeat
      {"m10 10 5 0 0 5z", {square}},      // pairs after m are relative lines
      {"M10 10 15 10 15 15Z", {square}},  // pairs after M are absolute lines
      {"M10 10 h2 3 v2 3", {{{10, 10}, {12, 10}, {15, 10}, {15, 12}, {15, 15}}}},
      {"M-.5.5l1e1-1E1", {{{-0.5f, 0.5f}, {9.5f, -9.5f}}}},  // number syntax
      {"M+1.5 -2e+1v.5", {{{1.5f, -20}, {1.5f, -19.5f}}}},
      {"M1 2L3 4M5 6L7 8", {{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}},      // two sub-paths
      {"M0 0h10m0 10h-10", {{{0, 0}, {10, 0}}, {{10, 10}, {0, 10}}}},  // m relative to the last point
      {"M0 0L10 0Zl0 5",
       {{{0, 0}, {10, 0}, {0, 0}}, {{0, 0}, {0, 5}}}},      // a draw after Z restarts at the start
      {"M0 0 L4 0 L4 0 L4 3", {{{0, 0}, {4, 0}, {4, 3}}}},  // repeated points collapse
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    platform::LogCapture log;
    const std::vector<Polyline> got = outlinesOf(pathSvg(c.d));
    EXPECT_TRUE(log.errors().empty());
    // A wrong count ends the test here, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(samePoints(got[i], c.expected[i]));
  }
  // The same two sides with and without z: the outline counts as closed once z has brought it back
  // to its start.
  EXPECT_TRUE(outlinesOf(pathSvg("M10 10 h5 v5 z"))[0].isClosed());
  EXPECT_FALSE(outlinesOf(pathSvg("M10 10 h5 v5"))[0].isClosed());
}

TEST(VectorDrawingPathData, CurvesEndExactlyAndRelativeFormsMatchAbsolute) {
  // The extremes follow from the control points. For the first cubic, at t = 0.5, y = 3 * 0.125 *
  // 10 + 3 * 0.125 * 10 = 7.5. S and T mirror the last control point: (10, 10) about (10, 0) gives
  // (10, -10), so the second half dips to -7.5. For S without a C only the second control is
  // raised, y = 30 t^2 (1 - t), which peaks at t = 2/3 with 40/9.
  struct Case {
    const char* absolute;
    const char* relative;
    Point end;
    float extremeY;  // the curve's lowest (negative) or highest (positive) y
  } cases[] = {
      {"M0 0 C0 10 10 10 10 0", "m0 0 c0 10 10 10 10 0", {10, 0}, 7.5f},
      {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", "m0 0 c0 10 10 10 10 0 s10 -10 10 0", {20, 0}, -7.5f},
      {"M0 0 C0 10 10 10 10 0 10 -10 20 -10 20 0", "m0 0 c0 10 10 10 10 0 0 -10 10 -10 10 0", {20, 0}, -7.5f},
      {"M0 0 Q5 10 10 0", "m0 0 q5 10 10 0", {10, 0}, 5.0f},
      {"M0 0 Q5 10 10 0 T20 0", "m0 0 q5 10 10 0 t10 0", {20, 0}, -5.0f},
      {"M0 0 T10 0", "m0 0 t10 0", {10, 0}, 0.0f},  // T without a previous Q is a line
      {"M0 0 S10 10 10 0",
       "m0 0 s10 10 10 0",
       {10, 0},
       40.0f / 9},  // S without C: first control at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.absolute);
    const std::vector<Polyline> a = outlinesOf(pathSvg(c.absolute));
    const std::vector<Polyline> r = outlinesOf(pathSvg(c.relative));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(samePoints(r[0], a[0].points(), 1e-3f));
    // Compared with == on purpose: the last point must be the one written in the path, not the
    // result of evaluating the curve at t = 1. The values are small whole numbers, which a float
    // holds exactly.
    EXPECT_EQ(a[0].points().back().x, c.end.x);
    EXPECT_EQ(a[0].points().back().y, c.end.y);
    // The sign of extremeY picks the side to measure. In the rows with a negative value the curve
    // first rises and then dips, so maxY would find the wrong half. Zero, the straight T row, goes
    // to maxY.
    const float extreme = c.extremeY < 0 ? minY(a[0]) : maxY(a[0]);
    EXPECT_NEAR(extreme, c.extremeY, kFlat);
  }
}

TEST(VectorDrawingPathData, ArcsFollowTheEllipseAndEndExactly) {
  // Lengths and midpoints come from the angle swept. The large arc from (0, 0) to (5, 5) about (5,
  // 0) starts at 180 degrees and runs through 270 and 360 to 450, three quarters of a circle, so
  // its length is 0.75 * 2 * pi * 5 = 7.5 pi. Halfway is 315 degrees, which is (5 + 3.54, -3.54).
  // An expectedLength of 0 skips the length check, as half an ellipse has no simple formula for
  // it.
  struct Case {
    const char* d;
    Point centre;
    float rx, ry;  // axis-aligned after the rotation below
    bool rotated90;
    float expectedLength;
    Point midpoint;  // the point halfway along
  } cases[] = {
      {"M0 0 A5 5 0 0 1 10 0", {5, 0}, 5, 5, false, 5 * kPi, {5, -5}},  // sweep 1 runs through negative y
      {"M0 0 A5 5 0 0 0 10 0", {5, 0}, 5, 5, false, 5 * kPi, {5, 5}},
      {"m0 0 a5 5 0 0010 0", {5, 0}, 5, 5, false, 5 * kPi, {5, 5}},     // flags without separators
      {"M0 0 A1 1 0 0 1 10 0", {5, 0}, 5, 5, false, 5 * kPi, {5, -5}},  // radii too small are scaled up
      {"M0 0 A5 5 0 1 1 5 5",
       {5, 0},
       5,
       5,
       false,
       7.5f * kPi,
       {5 + 5 * kHalfRoot2, -5 * kHalfRoot2}},  // large
                                                // arc
      {"M0 0 A5 5 0 0 1 5 5", {0, 5}, 5, 5, false, 2.5f * kPi, {5 * kHalfRoot2, 5 - 5 * kHalfRoot2}},
      {"M0 0 A10 5 90 0 1 0 20", {0, 10}, 5, 10, true, 0, {5, 10}},  // rotated ellipse, half of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    platform::LogCapture log;
    const std::vector<Polyline> got = outlinesOf(pathSvg(c.d));
    EXPECT_TRUE(log.errors().empty());
    ASSERT_EQ(got.size(), 1u);
    const Polyline& arc = got[0];
    ASSERT_GE(arc.size(), 5u);
    for (const Point& p : arc.points()) {
      // Dividing the offsets by the radii maps the ellipse to a unit circle. In the rotated row
      // the written radii 10 and 5 are turned by 90 degrees, so the table gives them as 5 across
      // and 10 down.
      const float u = (p.x - c.centre.x) / c.rx, v = (p.y - c.centre.y) / c.ry;
      // This can be far tighter than kFlat because the points of a flattened arc lie on the curve
      // itself; the flattening error is found between them, along the chords.
      EXPECT_NEAR(std::sqrt(u * u + v * v), 1.0f, 1e-4f)
          << "(" << p.x << ", " << p.y << ") is off the ellipse";
    }
    EXPECT_EQ(arc.points().front().x, 0.0f);
    EXPECT_EQ(arc.points().front().y, 0.0f);
    if (c.expectedLength > 0) {  // chords run inside the curve
      // The upper bound needs no allowance, since a chain of chords is shorter than its arc. The
      // lower one accepts a loss of half a per cent, which a badly coarse flattening would exceed.
      EXPECT_LE(arc.length(), c.expectedLength);
      EXPECT_GE(arc.length(), c.expectedLength * 0.995f);
    }
    // The point halfway along the length tells the two sweep directions apart: with the same ends
    // and radii one arc passes (5, -5) and the other (5, 5). It may fall on a chord, hence the
    // wider tolerance kFlat.
    const Point mid = arc.getPointAtPercent(0.5f);
    EXPECT_NEAR(mid.x, c.midpoint.x, kFlat);
    EXPECT_NEAR(mid.y, c.midpoint.y, kFlat);
  }
  // The end point is the one written, not one computed around the ellipse.
  const Polyline arc = outlinesOf(pathSvg("M0 0 A5 5 0 0 1 7 3"))[0];
  // The chord from (0, 0) to (7, 3) is about 7.6 long, less than the diameter of 10, so the radii
  // are used unscaled. The centre then has fractional coordinates, and an end computed from it
  // would be likely to miss 7 and 3 by a rounding error.
  EXPECT_EQ(arc.points().back().x, 7.0f);
  EXPECT_EQ(arc.points().back().y, 3.0f);
}

TEST(VectorDrawingShapes, BasicShapesGiveTheirOutlines) {
  // The corner radius of the rounded rectangles. Each of the four sides loses 2 at both ends, 16
  // in all, and the four quarter circles add up to one full circle: 40 - 16 + 4 pi is about 36.57.
  const float r2 = 2.0f;
  // A row with straight sides lists its points; one with curves leaves the list empty, because the
  // number of chords is up to the flattening. An rx of 20 on a side of 10 is capped at 5 in both
  // directions, which turns the rectangle into a circle of circumference 10 pi.
  struct Case {
    std::string element;
    std::vector<Point> expected;  // empty: checked by length only
    float length;
    bool closed;
  } cases[] = {
      {"<line x1=\"1\" y1=\"2\" x2=\"3px\" y2=\"4\"/>", {{1, 2}, {3, 4}}, std::sqrt(8.0f), false},
      {"<polyline points=\"0,0 10,0 10,10\"/>", {{0, 0}, {10, 0}, {10, 10}}, 20, false},
      {"<polygon points=\"0 0,10 0 10 10\"/>",
       {{0, 0}, {10, 0}, {10, 10}, {0, 0}},
       20 + std::sqrt(200.0f),
       true},
      {"<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>",
       {{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}},
       14,
       true},
      {"<rect xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" sodipodi:x=\"100\" "
       "width=\"3\" height=\"4\"/>",
       {{0, 0}, {3, 0}, {3, 4}, {0, 4}, {0, 0}},
       14,
       true},  // an editor's own attributes are not SVG's
      {"<rect width=\"10\" height=\"10\" rx=\"2\"/>", {}, 40 - 8 * r2 + 2 * kPi * r2, true},
      {"<rect width=\"10\" height=\"10\" ry=\"2\"/>", {}, 40 - 8 * r2 + 2 * kPi * r2, true},  // rx follows ry
      {"<rect width=\"10\" height=\"10\" rx=\"20\"/>", {}, 10 * kPi, true},  // radii capped at half the side
      {"<circle cx=\"5\" cy=\"5\" r=\"5\"/>", {}, 10 * kPi, true},
      {"<ellipse cx=\"0\" cy=\"0\" rx=\"10\" ry=\"10\"/>", {}, 20 * kPi, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    platform::LogCapture log;
    const std::vector<Polyline> got = outlinesOf(svg(c.element));
    EXPECT_TRUE(log.errors().empty());
    ASSERT_EQ(got.size(), 1u);
    if (!c.expected.empty()) {
      EXPECT_TRUE(samePoints(got[0], c.expected));
    }
    // For straight shapes the measured length should equal the expected one, so a factor just
    // above 1 absorbs the rounding of the float sum.
    EXPECT_LE(got[0].length(), c.length * 1.000001f);  // chords run inside the curve
    EXPECT_GE(got[0].length(), c.length * 0.995f);
    EXPECT_EQ(got[0].isClosed(), c.closed);
  }
  // The circle rows would also pass if rx and ry were swapped or the centre were lost, as they
  // check length alone. Here the radii differ and the centre is off the origin, so the ellipse
  // equation catches both.
  const Polyline ellipse = outlinesOf(svg("<ellipse cx=\"1\" cy=\"2\" rx=\"10\" ry=\"5\"/>"))[0];
  for (const Point& p : ellipse.points()) {
    EXPECT_NEAR((p.x - 1) * (p.x - 1) / 100 + (p.y - 2) * (p.y - 2) / 25, 1.0f, 1e-4f);
  }
  // Shapes that draw nothing, and containers whose shapes are not drawn where they stand.
  EXPECT_TRUE(outlinesOf(svg("<rect width=\"0\" height=\"5\"/><circle r=\"0\"/><path d=\"\"/>"
                             "<defs><path d=\"M0 0 L1 1\"/></defs><g display=\"none\"><line x2=\"3\"/></g>"))
                  .empty());
}

// Checks the order in which transforms apply, the inner element's first and then its group's: (1,
// 1) is scaled by 2 to (2, 2) and then moved by (10, 20) to (12, 22). Scaling after the move would
// give (22, 42).
TEST(VectorDrawingTransforms, ElementAndGroupTransformsCompose) {
  // Further rows worked out: rotate(90 5 5) turns about (5, 5), so (6, 5) is the offset (1, 0),
  // becomes (0, 1) and lands on (5, 6). matrix(0,1,-1,0,0,0) takes (1, 1) to (0 - 1, 1 + 0) = (-1,
  // 1). The line in the nested groups has no x2 or y2, so its end is the origin, moved to (10, 0).
  // The last row checks that elements are known by their namespace when written with a prefix.
  struct Case {
    const char* body;
    std::vector<Point> expected;
  } cases[] = {
      {"<g transform=\"translate(10,20)\"><path transform=\"scale(2)\" d=\"M1 1 L2 3\"/></g>",
       {{12, 22}, {14, 26}}},
      {"<g transform=\"translate(10)\"><g transform=\"scale(2 3)\"><line x1=\"1\" y1=\"1\"/></g></g>",
       {{12, 3}, {10, 0}}},
      {"<path transform=\"translate(1,1) scale(2)\" d=\"M1 0 L0 0\"/>", {{3, 1}, {1, 1}}},  // rightmost first
      {"<path transform=\"rotate(90)\" d=\"M1 0 L2 0\"/>", {{0, 1}, {0, 2}}},
      {"<path transform=\"rotate(90 5 5)\" d=\"M6 5 L5 5\"/>", {{5, 6}, {5, 5}}},
      {"<path transform=\"matrix(1 0 0 1 3 4)\" d=\"M0 0 L1 1\"/>", {{3, 4}, {4, 5}}},
      {"<path transform=\"matrix(0,1,-1,0,0,0)\" d=\"M1 0 L1 1\"/>", {{0, 1}, {-1, 1}}},
      {"<path transform=\"skewX(45)\" d=\"M0 0 L0 1\"/>", {{0, 0}, {1, 1}}},
      {"<path transform=\"skewY(45)\" d=\"M0 0 L1 0\"/>", {{0, 0}, {1, 1}}},
      {"<svg:g xmlns:svg=\"http://www.w3.org/2000/svg\" transform=\"translate(1 1)\"><svg:line "
       "x2=\"1\"/></svg:g>",
       {{1, 1}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    platform::LogCapture log;
    const std::vector<Polyline> got = outlinesOf(svg(c.body));
    EXPECT_TRUE(log.errors().empty());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(samePoints(got[0], c.expected));
  }
  // A curve scaled up stays as smooth on screen as an unscaled one.
  const Polyline big = outlinesOf(svg("<path transform=\"scale(100)\" d=\"M0 0 A1 1 0 0 1 2 0\"/>"))[0];
  const Point mid = big.getPointAtPercent(0.5f);
  // The arc of radius 1 becomes one of radius 100 about (100, 0). Flattening it before the
  // transform would enlarge the chord error a hundredfold, so this holds the flattening to drawing
  // pixels.
  EXPECT_NEAR(std::hypot(mid.x - 100, mid.y), 100.0f, kFlat);
}

// Runs damaged, extreme and merely odd drawings through the parser. A fault costs the part it
// stands in and one log line, while what was read before it and the shapes after it remain. Text
// that isn't well-formed XML, or whose root isn't svg, gives no outlines.
TEST(VectorDrawingMalformed, NeverCrashKeepWhatWasReadAndLogOneLine) {
  std::string manyLines = "M0 0";
  // Each step moves on by 1, so no point is dropped as a repeat and the outline has the start plus
  // 5000 points, the 5001 in the table.
  for (int i = 0; i < 5000; ++i) manyLines += " l1 0";
  std::string hugeArcs = "M0 0";  // each arc reaches the per-curve cap; together they pass the file's
  // The ends alternate between x = 10 and x = 0 because an arc that ends where it starts draws
  // nothing. With the large-arc flag and a radius of a million, each one is nearly a full circle.
  for (int i = 0; i < 2100; ++i) hugeArcs += (i % 2 == 0) ? " A1e6 1e6 0 1 1 10 0" : " A1e6 1e6 0 1 1 0 0";
  // Wraps one line in depth groups that all carry the same transform. With scale(1e3) at depth 200
  // the product would be 1e600, past the largest double of about 1.8e308, and the line is then
  // left out.
  auto nested = [](int depth, const std::string& transform) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<g transform=\"" + transform + "\">";
    text += "<line x2=\"1\" y2=\"1\"/>";
    for (int i = 0; i < depth; ++i) text += "</g>";
    return svg(text);
  };
  // Each entity repeats the one before it ten times: a is 10 characters, b 100, and so on up to i,
  // which would be 10^9 characters from a text of a few hundred bytes. The line after it must not
  // be drawn either, as the table expects no outline.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      "<svg><desc>&i;</desc><line x2=\"1\"/></svg>";

  // One entry in pointsPerOutline is one outline and its number of points; an empty list means
  // nothing is drawn. "M0 0 L10 0 L5 5 Z 7 7" keeps {4}: three points and the closing one. A lone
  // move and a line to its own point both leave {1}, but the second counts as a fault since it
  // asked for something to be drawn.
  struct Case {
    std::string name;
    std::string text;
    std::size_t errorLines;
    std::vector<std::size_t> pointsPerOutline;  // what could be read
  } cases[] = {
      {"unclosed tag", "<svg><path d=\"M0 0 L10 0\"/>", 1, {}},
      {"empty file", "", 1, {}},
      {"not XML", "M0 0 L10 10", 1, {}},
      {"not SVG", "<html><path d=\"M0 0 L1 1\"/></html>", 1, {}},
      {"entity expansion bomb", laughs, 1, {}},
      {"bad number", pathSvg("M0 0 L10 0 L5 x"), 1, {2}},
      {"nan and inf are not numbers", pathSvg("M0 0 L10 0 Lnan 0 Linf 0"), 1, {2}},
      {"missing numbers", pathSvg("M0 0 L10 0 L5"), 1, {2}},
      {"unknown command", pathSvg("M0 0 L10 0 X5 5 L0 9"), 1, {2}},
      {"numbers after close", pathSvg("M0 0 L10 0 L5 5 Z 7 7"), 1, {4}},
      {"no initial move", pathSvg("L10 10 L20 20"), 1, {}},
      {"a path of a lone move", pathSvg("M5 5"), 0, {1}},
      {"a path ending in a lone move", pathSvg("M0 0 L10 0 m 0 0"), 0, {2, 1}},
      {"moves in a row", pathSvg("M0 0 M5 5 L6 6"), 0, {1, 2}},
      {"drawing commands that stay on one point", pathSvg("M5 5 L5 5"), 1, {1}},
      {"arc with zero radii is a line", pathSvg("M0 0 A0 0 0 0 1 10 0"), 0, {2}},
      {"arc to its own start draws nothing", pathSvg("M0 0 L1 0 A5 5 0 0 1 1 0"), 0, {2}},
      {"huge coordinate", pathSvg("M0 0 L1e300 0 L0 1e300"), 1, {3}},
      {"overflowing number", pathSvg("M0 0 L1e400 -1e400"), 1, {2}},
      {"underflowing number is zero", pathSvg("M1e-400 0 L1 0"), 0, {2}},
      {"huge transform", svg("<path transform=\"scale(1e300)\" d=\"M0 0 L1 2\"/>"), 1, {2}},
      {"unreadable transform is ignored",
       svg("<path transform=\"scale(nan) spin(3)\" d=\"M0 0 L1 2\"/>"),
       1,
       {2}},
      {"degenerate matrix", svg("<path transform=\"matrix(0 0 0 0 0 0)\" d=\"M0 0 L1 2\"/>"), 1, {1}},
      {"odd points", svg("<polyline points=\"0 0 5 5 9\"/>"), 1, {2}},
      {"negative rect", svg("<rect width=\"-5\" height=\"5\"/><line x2=\"1\"/>"), 1, {2}},
      {"bad length", svg("<line x1=\"zz\" x2=\"3cm\"/>"), 1, {2}},
      {"unknown unit", svg("<line x1=\"1\" x2=\"3furlongs\"/>"), 1, {2}},
      {"unreadable viewBox is ignored", svg("<svg viewBox=\"0 0 ten 10\"><line x2=\"1\"/></svg>"), 1, {2}},
      {"viewBox without area",
       svg("<svg viewBox=\"0 0 -5 10\"><line x2=\"1\"/></svg><line x2=\"2\"/>"),
       1,
       {2}},
      {"unknown alignment",
       svg("<svg viewBox=\"0 0 1 1\" preserveAspectRatio=\"xMiddleYMid\"><line x2=\"1\"/></svg>"),
       1,
       {2}},
      {"reference to a missing id", svg("<use href=\"#nowhere\"/><line x2=\"1\"/>"), 1, {2}},
      {"reference to another file", svg("<use href=\"other.svg#a\"/>"), 1, {}},
      {"reference without a target draws nothing", svg("<use/><use href=\"\"/>"), 0, {}},
      {"thousands of commands", pathSvg(manyLines), 0, {5001}},
      {"too many points", pathSvg(hugeArcs), 1, {platform::VectorDrawingLimits::kMaxPointsPerFile}},
      {"deep nesting", nested(5000, "translate(1)"), 0, {2}},
      {"nested scales overflow", nested(200, "scale(1e3)"), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture log;
    const std::vector<Polyline> got = outlinesOf(c.text);
    // The count is exact, so several faults in one drawing must still share a line. The message
    // has to test for an empty list, because it is also built when an error was expected and none
    // came.
    ASSERT_EQ(log.errors().size(), c.errorLines) << (log.errors().empty() ? "" : log.errors()[0]);
    if (c.errorLines > 0) {
      // Safe to index: the check above has ended the test unless errorLines entries are there.
      EXPECT_NE(log.errors()[0].find("t.svg"), std::string::npos);
    }
    ASSERT_EQ(got.size(), c.pointsPerOutline.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].size(), c.pointsPerOutline[i]);
      // Whatever the input, the points must be finite and within the coordinate limit on both
      // axes, including rows with 1e300 or an overflowing exponent. ASSERT stops at the first bad
      // point, which matters for the row that fills the whole point budget.
      for (const Point& p : got[i].points()) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        ASSERT_LE(std::fabs(p.x), platform::VectorDrawingLimits::kMaxCoordinate);
        ASSERT_LE(std::fabs(p.y), platform::VectorDrawingLimits::kMaxCoordinate);
      }
    }
  }
}

namespace {

// Where each outline starts: the shapes of these drawings tell themselves apart by their first x.
std::vector<float> startXs(const std::string& text) {
  // Relies on an outline having at least one point, as front() on an empty one is undefined.
  std::vector<float> xs;
  for (const Polyline& line : outlinesOf(text)) xs.push_back(line.points().front().x);
  return xs;
}

// Declares the xlink and inkscape prefixes on the root, so that bodies can use xlink:href and
// layer attributes without leaving a prefix unbound.
std::string inkscapeSvg(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"805\" height=\"800\">" +
         body + "</svg>";
}

// A line that starts at x = `x`.
std::string line(int x, const std::string& attributes = "") {
  // Gives a vertical line from (x, 0) to (x, 5), y1 being left at its default of 0. The extra
  // attributes are pasted in as written and must not repeat x1, x2 or y2, because XML forbids an
  // attribute twice on one element.
  const std::string n = std::to_string(x);
  return "<line x1=\"" + n + "\" x2=\"" + n + "\" y2=\"5\" " + attributes + "/>";
}

}  // namespace

// The rows separate two rules. display:none removes an element with its whole subtree, and nothing
// inside can bring itself back. visibility is inherited instead, so a child of a hidden group can
// turn itself visible again.
TEST(VectorDrawingVisibility, HiddenShapesAreLeftOutAndShownOnesKept) {
  // The clone row shows where visibility comes from: the original at x = 1 stands in a hidden
  // group and is left out, while its use outside the group is drawn at 1 + 10 = 11. The second use
  // stands in a hidden group itself, so 21 is missing from the list.
  struct Case {
    const char* name;
    std::string body;
    std::vector<float> shown;
  } cases[] = {
      {"display attribute", "<g display=\"none\">" + line(1) + "</g>" + line(2), {2}},
      {"hidden Inkscape layer",
       "<g inkscape:groupmode=\"layer\" inkscape:label=\"Sketch\" style=\"display:none\">" + line(1) +
           "</g>" + "<g inkscape:groupmode=\"layer\" style=\"display:inline\">" + line(2) + "</g>",
       {2}},
      {"among other declarations", line(1, "style=\"fill:red; display : none ;stroke:#000\"") + line(2), {2}},
      {"keywords in any case", line(1, "style=\"DISPLAY:None\"") + line(2, "visibility=\"Hidden\""), {}},
      {"important", line(1, "style=\"display:none !important\"") + line(2), {2}},
      {"style wins over the attribute",
       line(1, "display=\"none\" style=\"display:inline\"") +
           line(2, "display=\"inline\" style=\"display:none\""),
       {1}},
      {"last declaration wins",
       line(1, "style=\"display:none;display:block\"") + line(2, "style=\"display:block;display:none\""),
       {1}},
      {"quoted and commented text is not a declaration",
       line(1, "style=\"font-family:'a;display:none'\"") + line(2, "style=\"/* display:none; */ fill:red\""),
       {1, 2}},
      {"visibility on a shape",
       line(1, "visibility=\"hidden\"") + line(2, "style=\"visibility:collapse\"") +
           line(3, "visibility=\"visible\""),
       {3}},
      {"visibility is inherited", "<g style=\"visibility:hidden\"><g>" + line(1) + "</g></g>" + line(2), {2}},
      {"a child may show itself",
       "<g visibility=\"hidden\">" + line(1) + line(2, "visibility=\"visible\"") +
           line(3, "visibility=\"inherit\"") + "</g>",
       {2}},
      {"a hidden child of a shown group",
       "<g visibility=\"visible\">" + line(1, "visibility=\"hidden\"") + line(2) + "</g>",
       {2}},
      {"display removes the whole subtree",
       "<g style=\"display:none\">" + line(1, "visibility=\"visible\"") + "<g display=\"inline\">" + line(2) +
           "</g></g>",
       {}},
      {"a clone inherits from its use, not from the original's group",
       "<g visibility=\"hidden\">" + line(1, "id=\"a\"") +
           "</g><use xlink:href=\"#a\" x=\"10\"/>"
           "<g visibility=\"hidden\"><use xlink:href=\"#a\" x=\"20\"/></g>",
       {11}},
      {"a hidden use, a hidden target",
       "<defs>" + line(1, "id=\"a\"") + line(2, "id=\"b\" style=\"display:none\"") +
           "</defs><use href=\"#a\" style=\"display:none\"/><use href=\"#b\"/>",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture log;
    // The starts are small whole numbers, so comparing the floats exactly is sound. The comparison
    // also fixes the number and order of the shapes.
    EXPECT_EQ(startXs(inkscapeSvg(c.body)), c.shown);
    // Hiding a shape is ordinary content and must not be reported as a fault.
    EXPECT_TRUE(log.errors().empty());
  }
  EXPECT_TRUE(outlinesOf("<svg style=\"display:none\">" + line(1) + "</svg>").empty());
}

TEST(VectorDrawingViewport, RootViewBoxIsFittedToTheViewportAsViewersFitIt) {
  const platform::VectorViewport painting{805, 800};
  // Inkscape's A4 page: 210 x 297 user units; fitted into 805 x 800 the scale is 800 / 297.
  const float a4 = 800.0f / 297.0f, a4Width = 210.0f * a4;
  // The scale at which the page fills the width: 805 / 210 = 3.83, making it 1138.5 high. slice
  // takes this larger scale and lets the height overflow; centred, the page starts at (800 -
  // 1138.5) / 2 = -169.25. meet takes the smaller one, about 2.69, and leaves a margin of about
  // 119.7 on the left and right.
  const float wide = 805.0f / 210.0f, wideHeight = 297.0f * wide;
  const std::string a4Root = "width=\"210mm\" height=\"297mm\" viewBox=\"0 0 210 297\"";
  // The line spans the A4 view box from corner to corner, so its two ends show both scale and
  // alignment. With the view box starting at (-105, -148.5) the user origin is its centre and
  // lands on (402.5, 400), the middle of the painting. With an empty viewport the drawing's own
  // size counts: 210 mm is 210 * 96 / 25.4, about 793.7 pixels.
  struct Case {
    std::string root;
    platform::VectorViewport viewport;
    Point first, last;  // of the line from (0, 0) to (210, 297)
  } cases[] = {
      {a4Root, painting, {(805 - a4Width) / 2, 0}, {(805 + a4Width) / 2, 800}},  // xMidYMid meet
      {a4Root + " preserveAspectRatio=\"xMidYMid meet\"",
       painting,
       {(805 - a4Width) / 2, 0},
       {(805 + a4Width) / 2, 800}},
      {a4Root + " preserveAspectRatio=\"none\"", painting, {0, 0}, {805, 800}},
      {a4Root + " preserveAspectRatio=\"xMinYMin\"", painting, {0, 0}, {a4Width, 800}},
      {a4Root + " preserveAspectRatio=\"defer xMaxYMax meet\"", painting, {805 - a4Width, 0}, {805, 800}},
      {a4Root + " preserveAspectRatio=\"xMidYMid slice\"",
       painting,
       {0, (800 - wideHeight) / 2},
       {805, (800 + wideHeight) / 2}},
      {a4Root + " preserveAspectRatio=\"xMinYMax slice\"", painting, {0, 800 - wideHeight}, {805, 800}},
      {"viewBox=\"-105,-148.5,210,297\"",
       painting,
       {(805 - a4Width) / 2 + 105 * a4, 400},
       {(805 - a4Width) / 2 + 315 * a4, 1200}},  // the view box's centre is the painting's
      // Shown at its own size the drawing is 210 mm by 297 mm, at 96 pixels to the inch.
      {a4Root, {}, {0, 0}, {210 * 96 / 25.4f, 297 * 96 / 25.4f}},
      {"width=\"100%\" viewBox=\"0 0 210 297\"", {}, {0, 0}, {210, 297}},
      // Without a viewBox user units are pixels, whatever the width and height say.
      {"width=\"210mm\" height=\"297mm\"", painting, {0, 0}, {210, 297}},
      {"width=\"805\" height=\"800\" viewBox=\"0 0 805 800\"", painting, {0, 0}, {210, 297}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    platform::LogCapture log;
    // Builds its own root, since svg() fixes the width and height that these rows vary.
    const std::string text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" " + c.root + "><path d=\"M0 0 L210 297\"/></svg>";
    const std::vector<Polyline> got = outlines(parseVectorDrawing(text, "t.svg", c.viewport));
    EXPECT_TRUE(log.errors().empty());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(samePoints(got[0], {c.first, c.last}, 1e-3f));
  }
}

TEST(VectorDrawingViewport, LengthsTakeUnitsPercentagesAndNestedViewports) {
  // Absolute units are taken at 96 pixels to the inch, so 36pt is 36 * 96 / 72 = 48 and 1pc is 16.
  // For the nested viewport, a 10 by 10 box goes into 100 by 50: the scale is the smaller of 10
  // and 5, the content is 50 wide and is centred, so it starts at 10 + (100 - 50) / 2 = 35 and
  // ends at (85, 70).
  struct Case {
    const char* name;
    std::string root;  // attributes beside width="805" height="800"
    std::string body;
    std::vector<Point> expected;
  } cases[] = {
      {"absolute units",
       "",
       "<line x1=\"1in\" y1=\"10mm\" x2=\"36pt\" y2=\"1pc\"/>",
       {{96, 10 * 96 / 25.4f}, {48, 16}}},
      {"units in any case, and font units",
       "",
       "<line x1=\"2.54CM\" y1=\"1em\" x2=\"1ex\"/>",
       {{96, 16}, {8, 0}}},
      {"percentages of the painting",
       "",
       "<line x1=\"50%\" y1=\"25%\" x2=\"100%\" y2=\"100%\"/>",
       {{402.5f, 200}, {805, 800}}},
      {"percentages of the view box",
       "viewBox=\"0 0 805 800\"",
       "<rect width=\"10%\" height=\"10%\"/>",
       {{0, 0}, {80.5f, 0}, {80.5f, 80}, {0, 80}, {0, 0}}},
      {"nested viewport",
       "",
       "<svg x=\"10\" y=\"20\" width=\"100\" height=\"50\" viewBox=\"0 0 10 10\"><line x2=\"10\" "
       "y2=\"10\"/></svg>",
       {{35, 20}, {85, 70}}},
      {"nested viewport without a view box",
       "",
       "<svg x=\"10\" y=\"20\"><line x2=\"10\" y2=\"10\"/></svg>",
       {{10, 20}, {20, 30}}},
      {"nested viewport with a transform",
       "",
       "<svg transform=\"translate(100)\" x=\"10\" width=\"10\" height=\"10\" viewBox=\"0 0 1 1\" "
       "preserveAspectRatio=\"none\"><line x2=\"1\" y2=\"1\"/></svg>",
       {{110, 0}, {120, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture log;
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"805\" height=\"800\" " +
                             c.root + ">" + c.body + "</svg>";
    const std::vector<Polyline> got = outlines(parseVectorDrawing(text, "t.svg", {805, 800}));
    // front() is reached just when the check fails, and then the list has an entry: googletest
    // evaluates the streamed message on failure alone.
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(samePoints(got[0], c.expected, 1e-3f));
  }
  // A radius in per cent is of the viewport's normalised diagonal.
  const Polyline circle = outlinesOf(svg("<circle r=\"10%\"/>"))[0];
  // The diagonal is sqrt((805^2 + 800^2) / 2), about 802.5, so the radius is 80.25. The circle has
  // no cx, and its outline begins at its rightmost point, which makes the first x equal to the
  // radius.
  EXPECT_NEAR(circle.points().front().x, std::sqrt((805.0f * 805 + 800 * 800) / 2) / 10, 1e-3f);
  // A nested viewport without area shows nothing, and says nothing: it is valid.
  platform::LogCapture log;
  EXPECT_TRUE(outlinesOf(svg("<svg width=\"0\"><line x2=\"1\"/></svg>")).empty());
  EXPECT_TRUE(log.errors().empty());
}

TEST(VectorDrawingUse, ReferencesAreDrawnWhereTheUseStands) {
  // The transform row, from the inside out: (1, 0) is scaled to (2, 0), moved by the use's x to
  // (3, 0), turned to (0, 3) and moved by the group to (0, 13). The symbol row fits a 10 by 10 box
  // into 20 by 40: the scale is 2, the content is 20 high, and centring leaves 10 above it, so it
  // runs from (100, 10) to (120, 30).
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::vector<Point>> expected;
  } cases[] = {
      {"href with x and y",
       "<defs><path id=\"p\" d=\"M0 0 L10 0\"/></defs><use href=\"#p\" x=\"5\" y=\"7\"/>",
       {{{5, 7}, {15, 7}}}},
      {"xlink:href",
       "<defs><path id=\"p\" d=\"M0 0 L10 0\"/></defs><use xlink:href=\"#p\" y=\"1\"/>",
       {{{0, 1}, {10, 1}}}},
      {"plain href wins over xlink:href",
       "<defs><line id=\"a\" x2=\"1\"/><line id=\"b\" x2=\"2\"/></defs><use xlink:href=\"#a\" href=\"#b\"/>",
       {{{0, 0}, {2, 0}}}},
      {"transforms: group, use, x and y, then the target's own",
       "<defs><path id=\"p\" transform=\"scale(2)\" d=\"M1 0 L2 0\"/></defs>"
       "<g transform=\"translate(0 10)\"><use href=\"#p\" transform=\"rotate(90)\" x=\"1\"/></g>",
       {{{0, 13}, {0, 15}}}},
      {"a shape drawn and drawn again",
       "<line id=\"l\" x2=\"1\"/><use href=\"#l\" x=\"5\"/>",
       {{{0, 0}, {1, 0}}, {{5, 0}, {6, 0}}}},
      {"a reference to a later element",
       "<use href=\"#later\" y=\"5\"/><line id=\"later\" x2=\"3\"/>",
       {{{0, 5}, {3, 5}}, {{0, 0}, {3, 0}}}},
      {"a use of a use",
       "<defs><line id=\"a\" x2=\"1\"/><use id=\"b\" href=\"#a\" x=\"10\"/></defs><use href=\"#b\" y=\"5\"/>",
       {{{10, 5}, {11, 5}}}},
      {"a group",
       "<defs><g id=\"g\" transform=\"translate(1)\"><line x2=\"1\"/><line y2=\"1\"/></g></defs><use "
       "href=\"#g\"/>",
       {{{1, 0}, {2, 0}}, {{1, 0}, {1, 1}}}},
      {"a symbol fitted into the use's width and height",
       "<defs><symbol id=\"s\" viewBox=\"0 0 10 10\"><line x2=\"10\" y2=\"10\"/></symbol></defs>"
       "<use href=\"#s\" x=\"100\" width=\"20\" height=\"40\"/>",
       {{{100, 10}, {120, 30}}}},
      {"a symbol without width and height fills the viewport",
       "<symbol id=\"s\" viewBox=\"0 0 1 1\" preserveAspectRatio=\"none\"><line x2=\"1\" y2=\"1\"/></symbol>"
       "<use href=\"#s\"/>",
       {{{0, 0}, {805, 800}}}},
      {"an svg whose size the use sets",
       "<defs><svg id=\"v\" width=\"1\" height=\"1\" viewBox=\"0 0 1 1\"><line x2=\"1\" "
       "y2=\"1\"/></svg></defs>"
       "<use href=\"#v\" width=\"4\" height=\"4\"/>",
       {{{0, 0}, {4, 4}}}},
      {"templates referenced directly draw nothing",
       "<defs><linearGradient id=\"g\"><stop/></linearGradient><clipPath id=\"c\"><rect width=\"5\" "
       "height=\"5\"/></clipPath></defs>"
       "<use href=\"#g\"/><use href=\"#c\"/>",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture log;
    const std::vector<Polyline> got = outlinesOf(inkscapeSvg(c.body));
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    // The count matters as much as the points: a target inside defs is drawn through its use
    // alone, while one in the open appears a second time.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(samePoints(got[i], c.expected[i], 1e-4f));
  }
}

TEST(VectorDrawingUse, ReferencesThatNeverEndAreCutWithOneLine) {
  // Ten references to ten references ... nine deep: a small file that would draw 10^9 shapes.
  std::string fan = "<defs><line id=\"r0\" x2=\"1\"/>";
  // A group at level n holds ten uses of level n - 1, so the text grows by ten references a level
  // while the shapes grow tenfold.
  for (int level = 1; level <= 9; ++level) {
    fan += "<g id=\"r" + std::to_string(level) + "\">";
    for (int i = 0; i < 10; ++i) fan += "<use href=\"#r" + std::to_string(level - 1) + "\"/>";
    fan += "</g>";
  }
  // Content of defs isn't drawn where it stands, so this one use sets the whole expansion going.
  fan += "</defs><use href=\"#r9\"/>";
  // In the loops a reference is cut at the point where it would enter an element already being
  // drawn. For the two groups, the use enters a, then b, draws b's line, and refuses a the second
  // time, which leaves one outline.
  struct Case {
    const char* name;
    std::string body;
    std::size_t outlines;  // 0: some, fewer than the limit on copies
    const char* said;
  } cases[] = {
      {"a use inside its own target", "<g id=\"g\"><line x2=\"1\"/><use href=\"#g\"/></g>", 1,
       "contains itself"},
      {"a use of itself", "<use id=\"u\" href=\"#u\"/><line x2=\"1\"/>", 1, "contains itself"},
      {"two groups using each other",
       "<defs><g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><line x2=\"1\"/><use "
       "href=\"#a\"/></g></defs><use href=\"#a\"/>",
       1, "contains itself"},
      {"references multiplying", fan, 0, "references"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture log;
    const std::vector<Polyline> got = outlinesOf(inkscapeSvg(c.body));
    // The fan has a huge number of references beyond the limit, and they too must share one line.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(c.said), std::string::npos) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find("t.svg"), std::string::npos);
    if (c.outlines > 0) {
      EXPECT_EQ(got.size(), c.outlines);
    } else {
      // At least one shape shows that the drawing is cut short, not thrown away, when the
      // references run out.
      EXPECT_GE(got.size(), 1u);
      EXPECT_LT(got.size(), platform::VectorDrawingLimits::kMaxReferencedElements);
    }
  }
}

// Gives each test its own temporary folder and keeps the data path root as it was. The root
// outlives a test, so one left pointing at a deleted folder would mislead later tests in the
// process. googletest calls TearDown after a failed ASSERT in the test body too, so the root is
// restored then as well.
class VectorDrawingFile : public testing::Test {
 protected:
  void SetUp() override { savedRoot_ = platform::dataPathRoot(); }
  void TearDown() override { platform::setDataPathRoot(savedRoot_); }
  // Returns the full path of the file written, which load can open whatever the data path root is.
  std::string write(const std::string& name, const std::string& text) {
    dir_.write(name, text);
    return dir_.file(name);
  }
  test::TempDir dir_;
  std::string savedRoot_;
};

TEST_F(VectorDrawingFile, LoadsAbsoluteAndDataFolderNamesAndFailsWithOneLineNamingTheFile) {
  platform::LogCapture log;
  VectorDrawing drawing;
  boost::filesystem::create_directories(dir_.file("path"));
  const std::string absolute = write("path/square.svg", pathSvg("M10 10 h5 v5 z"));
  const std::string drawingText = svg("<path d=\"M0 0 L1 0\"/><g><circle r=\"2\"/></g>");
  write("path/two.svg", drawingText);

  EXPECT_TRUE(drawing.load(absolute));
  ASSERT_EQ(drawing.size(), 1u);
  // The start, the ends of h and v, and the closing point make four.
  EXPECT_EQ(drawing[0].outline[0].size(), 4u);

  // From here on a relative name is looked up in the temporary folder. The absolute name was
  // loaded before this, so it can't have depended on the root.
  platform::setDataPathRoot(dir_.path());
  EXPECT_TRUE(drawing.load("path/two.svg"));
  // One entry a shape: the path and the circle. The group around the circle adds none.
  EXPECT_EQ(drawing.size(), 2u);
  EXPECT_TRUE(log.errors().empty());

  // Three ways to fail: no such file, a name that is a folder, and a file whose XML is not closed.
  const std::string bad[] = {"path/missing.svg", "path",
                             write("path/broken.svg", "<svg><path d=\"M0 0 L1 1\">")};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    platform::LogCapture failures;
    EXPECT_FALSE(drawing.load(name));
    EXPECT_TRUE(drawing.empty());  // nothing of the previous drawing is left
    ASSERT_EQ(failures.errors().size(), 1u);
    // The line must hold the resolved path, so that a reader of the log sees where the file was
    // looked for and not just the relative name passed in.
    EXPECT_NE(failures.errors()[0].find(platform::toDataPath(name)), std::string::npos)
        << failures.errors()[0];
    // Also fills the drawing again, so that the next name has contents to clear and its check for
    // emptiness means something.
    EXPECT_TRUE(drawing.load("path/two.svg"));
  }
}

// Drawings past the size caps are refused whole, with one line that names the file and the cap, before
// their contents can cost anything; one just within them is read, and in bounded time: the parser sees
// the whole text at once, so a long attribute is not scanned again and again.
TEST_F(VectorDrawingFile, DrawingsPastTheSizeCapsAreOneLineAndDrawingsWithinThemAreRead) {
  using Limits = platform::VectorDrawingLimits;
  // Path data as editors write it: short relative segments, a few bytes each.
  auto pathData = [](std::size_t bytes) {
    // The step " l0.5 -1" is 8 bytes, so the loop adds steps while a whole one fits. For 23 bytes
    // the length goes 4, 12, 20, and three spaces make up the rest.
    std::string d = "M1 1";
    while (d.size() + 8 <= bytes) d += " l0.5 -1";
    // Brings the data to the exact size, which the rows at the cap and one byte past it depend on.
    // Spaces after the last number don't change the path. Below 4 bytes this would cut into the
    // opening move.
    d.resize(bytes, ' ');
    return d;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* said;  // empty: read
  };
  auto padded = [](std::size_t bytes) {  // a drawing of a line, padded with a comment
    std::string text = svg("<line x2=\"5\"/><!---->");
    // The spaces go in just before the comment's end, so the drawing stays one line whatever its
    // size. bytes must not be smaller than the unpadded text, or the unsigned subtraction would
    // wrap round to a huge count.
    text.insert(text.find("-->"), bytes - text.size(), ' ');
    return text;
  };
  const Case cases[] = {
      {"a file one byte past the cap", padded(Limits::kMaxFileBytes + 1), "bytes accepted"},
      {"a file at the cap", padded(Limits::kMaxFileBytes), ""},
      {"an attribute one byte past the cap",
       "<svg><path d=\"" + pathData(Limits::kMaxAttributeBytes + 1) + "\"/></svg>", "attribute holds"},
      {"path data at the attribute cap",
       "<svg><path d=\"" + pathData(Limits::kMaxAttributeBytes) + "\"/></svg>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = write("big.svg", c.text);
    const std::string said = c.said;
    // The body reports through the string it returns, empty for success and otherwise the reason,
    // and the test checks that result afterwards. Loading and checking both happen inside, so the
    // limits cover them.
    const test::BoundedOutcome run = test::runBounded(
        [&]() -> std::string {
          platform::LogCapture log;
          VectorDrawing drawing;
          const bool loaded = drawing.load(file);
          // Within the cap, no log line of any level is accepted, which is stricter than having no
          // errors.
          if (said.empty()) {
            if (!loaded || drawing.empty()) return "not read";
            if (!log.lines().empty()) return "logged: " + log.lines()[0];
            return "";
          }
          if (loaded || !drawing.empty()) return "read past the cap";
          // Comparing both lists makes sure that the refusal is an error and that nothing else was
          // logged beside it.
          if (log.errors().size() != 1 || log.lines().size() != 1) return "not one line";
          if (log.errors()[0].find(file) == std::string::npos ||
              log.errors()[0].find(said) == std::string::npos)
            return "the line does not say the file and the cap: " + log.errors()[0];
          return "";
        },
        std::chrono::seconds(60), 768);
    // Printed for passing rows as well, so that a slow growth in the figures can be seen before a
    // limit is hit.
    std::cout << "[ figures  ] " << c.what << " (" << c.text.size() << " bytes): " << run.summary() << "\n";
    EXPECT_TRUE(run.finished && run.failure.empty()) << run.summary();
  }
}

// Shapes of a file within the size cap that once took minutes or most of a gigabyte: hundreds of
// thousands of nested groups (each level costs memory while reading and drawing), and references
// deep inside them (each was checked against all its ancestors). Refused or read, each within
// bounds and linear in its size.
TEST_F(VectorDrawingFile, DeepNestingAndManyReferencesAreBoundedInTimeAndMemory) {
  using Limits = platform::VectorDrawingLimits;
  auto nested = [](std::size_t levels, const std::string& inside) {
    std::string text;
    // Seven bytes a level, three for the opening tag and four for the closing one, with some to
    // spare, so the text isn't copied again and again as it grows.
    text.reserve(levels * 7 + inside.size() + 200);
    for (std::size_t i = 0; i < levels; ++i) text += "<g>";
    text += inside;
    for (std::size_t i = 0; i < levels; ++i) text += "</g>";
    return text;
  };
  auto repeated = [](const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* said;  // what the one error says; empty: read
  };
  // The counts sit right at the limits. kMaxNesting - 2 groups, with the svg root above and the
  // line inside, come to kMaxNesting levels and are read. kMaxElements empty groups plus the root
  // are one element too many and are refused.
  const Case cases[] = {
      {"600 000 nested groups", svg(nested(600000, "<line x2=\"5\"/>")), "nested more than 10000 deep"},
      {"groups nested to the cap", svg(nested(Limits::kMaxNesting - 2, "<line x2=\"5\"/>")), ""},
      {"more elements than the cap", svg(repeated("<g/>", Limits::kMaxElements)),
       "more than 1048576 elements"},
      {"200 000 references under 1000 levels",
       svg("<defs><line id=\"a\" x2=\"5\"/></defs>" + nested(1000, repeated("<use href=\"#a\"/>", 200000))),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text must fit the file size cap, or load would refuse it for its size and the limits on
    // nesting and elements would go untested.
    ASSERT_LE(c.text.size(), Limits::kMaxFileBytes);
    const std::string file = write("deep.svg", c.text);
    const std::string said = c.said;
    const test::BoundedOutcome run = test::runBounded(
        [&]() -> std::string {
          platform::LogCapture log;
          VectorDrawing drawing;
          const bool loaded = drawing.load(file);
          // A drawing that should be read has to load and hold something; its log isn't looked at
          // here, unlike in the size test.
          if (said.empty()) return loaded && !drawing.empty() ? "" : "not read";
          if (loaded) return "read";
          // The test for an empty list comes first so that the index is valid. The first error has
          // to name the limit that was passed.
          if (log.errors().empty() || log.errors()[0].find(said) == std::string::npos)
            return "the error does not say why: " + (log.errors().empty() ? "" : log.errors()[0]);
          return "";
        },
        std::chrono::seconds(60), 512);
    std::cout << "[ figures  ] " << c.what << " (" << c.text.size() << " bytes): " << run.summary() << "\n";
    EXPECT_TRUE(run.finished && run.failure.empty()) << run.summary();
  }
}
