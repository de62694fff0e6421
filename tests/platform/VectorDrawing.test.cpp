/*
 * Checks the drawing reader and the polylines it fills. Text goes through parseVectorDrawing(),
 * which turns paths and shapes into flattened outlines in transformed coordinates; the helpers
 * wrap a fragment into a whole document and collect the outlines of its paths into one list. The
 * cases compare points, lengths or counts with values worked out by hand, and a LogCapture counts
 * the error lines, since bad input is answered with one line and, where possible, the part already
 * read. The last tests leave the parser and check resampling and lookup on polylines built
 * directly.
 */
#include "platform/VectorDrawing.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/DataPath.h"
#include "platform/Log.h"
#include "support/TempDir.h"

using platform::parseVectorDrawing;
using platform::Point;
using platform::Polyline;
using platform::VectorDrawing;
using platform::VectorPath;

namespace {

constexpr float kFlat = 0.06f;  // flattening tolerance plus float rounding
constexpr float kPi = 3.14159265f;
constexpr float kHalfRoot2 = 0.70710678f;

std::string svg(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"805\" height=\"800\">" + body + "</svg>";
}
std::string pathSvg(const std::string& d) {
  return svg("<path d=\"" + d + "\"/>");
}

// Every outline of every path, in order.
std::vector<Polyline> outlines(const std::vector<VectorPath>& paths) {
  std::vector<Polyline> out;
  for (const VectorPath& p : paths) out.insert(out.end(), p.outline.begin(), p.outline.end());
  return out;
}
std::vector<Polyline> outlinesOf(const std::string& text) {
  // The name is only a label here, as the text comes as a string; the malformed cases look for it
  // in the error line.
  return outlines(parseVectorDrawing(text, "t.svg"));
}

::testing::AssertionResult samePoints(const Polyline& line, const std::vector<Point>& expected,
                                      float tol = 1e-4f) {
  if (line.size() != expected.size()) {
    return ::testing::AssertionFailure() << line.size() << " points, expected " << expected.size();
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::fabs(line[i].x - expected[i].x) > tol || std::fabs(line[i].y - expected[i].y) > tol) {
      return ::testing::AssertionFailure()
             << "point " << i << " is (" << line[i].x << ", " << line[i].y << "), expected (" << expected[i].x
             << ", " << expected[i].y << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

float minY(const Polyline& l) {
  float m = std::numeric_limits<float>::max();
  for (const Point& p : l.points()) m = std::min(m, p.y);
  return m;
}
float maxY(const Polyline& l) {
  float m = -std::numeric_limits<float>::max();
  for (const Point& p : l.points()) m = std::max(m, p.y);
  return m;
}

}  // namespace

TEST(VectorDrawingPathData, StraightCommandsAbsoluteRelativeAndImplicitRepeats) {
  // Four points for three corners: closing adds the start point again at the end.
  const std::vector<Point> square{{10, 10}, {15, 10}, {15, 15}, {10, 10}};
  // Numbers may run together where a sign or a second dot ends one: "-.5.5" is -0.5 and 0.5.
  // Repeats of h add up, so "h2 3" from x 10 goes to 12 and then 15. A relative move starts from
  // the last point, so after h10 "m0 10" lands on (10, 10).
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
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(samePoints(got[i], c.expected[i]));
  }
  // Closing is a flag on the outline as well as a repeated point, so both forms are asked for it.
  EXPECT_TRUE(outlinesOf(pathSvg("M10 10 h5 v5 z"))[0].isClosed());
  EXPECT_FALSE(outlinesOf(pathSvg("M10 10 h5 v5"))[0].isClosed());
}

TEST(VectorDrawingPathData, CurvesEndExactlyAndRelativeFormsMatchAbsolute) {
  // S and T mirror the last control point about the current point. After a cubic with control (10,
  // 10) ending at (10, 0) the mirrored one is (10, -10), so the lowest y is 0.75 * -10 = -7.5.
  // After Q5 10 the mirror is (15, -10) and the curve reaches half of that, -5. With S alone only
  // the second control lifts the curve: 3 * (1/3) * (2/3)^2 * 10 = 40 / 9.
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
    // Points are compared one by one, so both forms must also be flattened into the same number of
    // pieces.
    EXPECT_TRUE(samePoints(r[0], a[0].points(), 1e-3f));
    // Exact, since the end is the start of the next command and an error there would be carried
    // on.
    EXPECT_EQ(a[0].points().back().x, c.end.x);
    EXPECT_EQ(a[0].points().back().y, c.end.y);
    const float extreme = c.extremeY < 0 ? minY(a[0]) : maxY(a[0]);
    EXPECT_NEAR(extreme, c.extremeY, kFlat);
  }
}

TEST(VectorDrawingPathData, ArcsFollowTheEllipseAndEndExactly) {
  // Two circles of radius 5 pass through (0, 0) and (5, 5), and the flags choose among their arcs.
  // About (5, 0) the large arc covers 270 degrees, so its length is 0.75 * 10 pi = 7.5 pi; it
  // starts at 180 degrees and its middle lies 135 further, at 315, which is (5 + 3.54, -3.54).
  // Radius 1 can't span 10 units and grows to 5.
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
    // Keeps a straight chord from passing: its two ends also lie on the ellipse.
    ASSERT_GE(arc.size(), 5u);
    for (const Point& p : arc.points()) {
      const float u = (p.x - c.centre.x) / c.rx, v = (p.y - c.centre.y) / c.ry;
      EXPECT_NEAR(std::sqrt(u * u + v * v), 1.0f, 1e-4f)
          << "(" << p.x << ", " << p.y << ") is off the ellipse";
    }
    EXPECT_EQ(arc.points().front().x, 0.0f);
    EXPECT_EQ(arc.points().front().y, 0.0f);
    if (c.expectedLength > 0) {  // chords run inside the curve
      EXPECT_LE(arc.length(), c.expectedLength);
      EXPECT_GE(arc.length(), c.expectedLength * 0.995f);
    }
    // The ellipse and length checks can't tell one half of a circle from the other; the point
    // halfway along does.
    const Point mid = arc.getPointAtPercent(0.5f);
    EXPECT_NEAR(mid.x, c.midpoint.x, kFlat);
    EXPECT_NEAR(mid.y, c.midpoint.y, kFlat);
  }
  // The end point is the one written, not one computed around the ellipse.
  const Polyline arc = outlinesOf(pathSvg("M0 0 A5 5 0 0 1 7 3"))[0];
  EXPECT_EQ(arc.points().back().x, 7.0f);
  EXPECT_EQ(arc.points().back().y, 3.0f);
}

TEST(VectorDrawingShapes, BasicShapesGiveTheirOutlines) {
  const float r2 = 2.0f;
  // Each rounded corner takes 2 r off the straight sides and adds a quarter circle: 40 - 8 * 2 + 2
  // pi * 2 = 36.57 for a square of side 10. With rx 20 the radius is held at 5, which makes it a
  // circle of length 10 pi.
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
    // The tiny surplus allows for rounding in the summed lengths; straight shapes meet their full
    // length and could otherwise fail by a last digit.
    EXPECT_LE(got[0].length(), c.length * 1.000001f);  // chords run inside the curve
    EXPECT_GE(got[0].length(), c.length * 0.995f);
    EXPECT_EQ(got[0].isClosed(), c.closed);
  }
  const Polyline ellipse = outlinesOf(svg("<ellipse cx=\"1\" cy=\"2\" rx=\"10\" ry=\"5\"/>"))[0];
  for (const Point& p : ellipse.points()) {
    EXPECT_NEAR((p.x - 1) * (p.x - 1) / 100 + (p.y - 2) * (p.y - 2) / 25, 1.0f, 1e-4f);
  }
  // Shapes that draw nothing, and containers whose shapes are not drawn where they stand.
  EXPECT_TRUE(outlinesOf(svg("<rect width=\"0\" height=\"5\"/><circle r=\"0\"/><path d=\"\"/>"
                             "<defs><path d=\"M0 0 L1 1\"/></defs><g display=\"none\"><line x2=\"3\"/></g>"))
                  .empty());
}

TEST(VectorDrawingTransforms, ElementAndGroupTransformsCompose) {
  // The element's own transform goes first, then its group's: (2, 3) scaled by 2 is (4, 6) and
  // moved by (10, 20) is (14, 26). Within a list the last one goes first. Attributes left out of a
  // line count as 0, so the end (0, 0) of the second case lands on (10, 0). The svg: prefix is
  // resolved, so prefixed elements are read like plain ones.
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
  // The circle has centre (100, 0) and radius 100 after scaling. Flattening has to allow for the
  // scale: an error of 0.05 made in the path's own units would grow to 5, while kFlat grants 0.06.
  const Point mid = big.getPointAtPercent(0.5f);
  EXPECT_NEAR(std::hypot(mid.x - 100, mid.y), 100.0f, kFlat);
}

TEST(VectorDrawingMalformed, NeverCrashKeepWhatWasReadAndLogOneLine) {
  // 5000 steps and the start make the 5001 points expected below.
  std::string manyLines = "M0 0";
  for (int i = 0; i < 5000; ++i) manyLines += " l1 0";
  std::string hugeArcs = "M0 0";  // each arc reaches the per-curve cap; together they pass the file's
  // The ends alternate between x 10 and 0, because an arc to its own start draws nothing and would
  // add no points.
  for (int i = 0; i < 2100; ++i) hugeArcs += (i % 2 == 0) ? " A1e6 1e6 0 1 1 10 0" : " A1e6 1e6 0 1 1 0 0";
  // Wraps one line in depth groups. 5000 moves must work without an error, so nesting itself isn't
  // limited at that depth; 200 scales of 1e3 multiply to 1e600, beyond a double, and the line is
  // dropped.
  auto nested = [](int depth, const std::string& transform) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<g transform=\"" + transform + "\">";
    text += "<line x2=\"1\" y2=\"1\"/>";
    for (int i = 0; i < depth; ++i) text += "</g>";
    return svg(text);
  };
  // From b on, each entity repeats the one before ten times: a has 10 characters, b 100, and so on
  // to i with 10^9. The document must be turned down as a whole, so the line after desc gives no
  // outline.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      "<svg><desc>&i;</desc><line x2=\"1\"/></svg>";

  // A broken command ends its path but keeps the points before it, as in "L10 0 L5 x" with 2. XML
  // that can't be read gives none. Some odd input is no error: 1e-400 becomes 0, and an arc with
  // zero radii becomes a line. A huge coordinate keeps its point, within the limit checked at the
  // end; a zero matrix puts both points on one spot, leaving 1.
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
      {"a path of one point", pathSvg("M5 5"), 1, {1}},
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
      {"thousands of commands", pathSvg(manyLines), 0, {5001}},
      {"too many points", pathSvg(hugeArcs), 1, {platform::VectorDrawingLimits::kMaxPointsPerFile}},
      {"deep nesting", nested(5000, "translate(1)"), 0, {2}},
      {"nested scales overflow", nested(200, "scale(1e3)"), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LogCapture log;
    const std::vector<Polyline> got = outlinesOf(c.text);
    ASSERT_EQ(log.errors().size(), c.errorLines) << (log.errors().empty() ? "" : log.errors()[0]);
    if (c.errorLines > 0) {
      EXPECT_NE(log.errors()[0].find("t.svg"), std::string::npos);
    }
    ASSERT_EQ(got.size(), c.pointsPerOutline.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].size(), c.pointsPerOutline[i]);
      for (const Point& p : got[i].points()) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        ASSERT_LE(std::fabs(p.x), platform::VectorDrawingLimits::kMaxCoordinate);
        ASSERT_LE(std::fabs(p.y), platform::VectorDrawingLimits::kMaxCoordinate);
      }
    }
  }
}

// The data root is global to the process, so it is saved before each test and put back after it,
// failed or not.
class VectorDrawingFile : public testing::Test {
 protected:
  void SetUp() override { savedRoot_ = platform::dataPathRoot(); }
  void TearDown() override { platform::setDataPathRoot(savedRoot_); }
  std::string write(const std::string& name, const std::string& text) {
    dir_.write(name, text);
    return dir_.file(name);
  }
  TempDir dir_;
  std::string savedRoot_;
};

TEST_F(VectorDrawingFile, LoadsAbsoluteAndDataFolderNamesAndFailsWithOneLineNamingTheFile) {
  platform::LogCapture log;
  VectorDrawing drawing;
  // Made before the files that go into it; the folder itself serves later as a name that can't be
  // loaded.
  boost::filesystem::create_directories(dir_.file("path"));
  const std::string absolute = write("path/square.svg", pathSvg("M10 10 h5 v5 z"));
  const std::string drawingText = svg("<path d=\"M0 0 L1 0\"/><g><circle r=\"2\"/></g>");
  write("path/two.svg", drawingText);

  // Loaded before the root is set, so an absolute name must not depend on it.
  EXPECT_TRUE(drawing.load(absolute));
  ASSERT_EQ(drawing.size(), 1u);
  EXPECT_EQ(drawing[0].outline[0].size(), 4u);

  platform::setDataPathRoot(dir_.path());
  EXPECT_TRUE(drawing.load("path/two.svg"));
  EXPECT_EQ(drawing.size(), 2u);
  EXPECT_TRUE(log.errors().empty());

  const std::string bad[] = {"path/missing.svg", "path",
                             write("path/broken.svg", "<svg><path d=\"M0 0 L1 1\">")};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    platform::LogCapture failures;
    EXPECT_FALSE(drawing.load(name));
    EXPECT_TRUE(drawing.empty());  // nothing of the previous drawing is left
    ASSERT_EQ(failures.errors().size(), 1u);
    EXPECT_NE(failures.errors()[0].find(platform::toDataPath(name)), std::string::npos)
        << failures.errors()[0];
    // Fills the drawing again, so that in the next round empty() proves the failed load cleared
    // it; it also shows the object is usable after a failure.
    EXPECT_TRUE(drawing.load("path/two.svg"));
  }
}

TEST(PolylineResampling, SpacedPointsEndOnTheSourceEndPoint) {
  // The count is the whole spacings in the length plus 1, and the last point is moved to the
  // source's end. Length 10.5 at spacing 1 gives 11 points with the last at 10.5; length 10 at
  // spacing 4 gives 0, 4 and 10. No length or no usable spacing gives none.
  struct Case {
    const char* name;
    Polyline source;
    float spacing;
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
    if (c.count == 0) continue;
    EXPECT_EQ(r.points().back().x, c.source.points().back().x);
    EXPECT_EQ(r.points().back().y, c.source.points().back().y);
    EXPECT_EQ(r.isClosed(), c.source.isClosed());
    // Stops before the last point, which sits on the end and not at k * spacing.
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
  // Length 2e7 at spacing 0.001 would ask for 2e10 points.
  const Polyline huge = Polyline({{-1e7f, 0}, {1e7f, 0}}).getResampledBySpacing(1e-3f);
  EXPECT_EQ(huge.size(), Polyline::kMaxResampledPoints);
  EXPECT_EQ(huge.points().back().x, 1e7f);
}

TEST(PolylineLookup, PhaseIndexStaysInsideTheLine) {
  std::vector<Point> points;
  // x equals the index, so the found x tells which point was picked.
  for (int i = 0; i < 805; ++i) points.push_back(Point{static_cast<float>(i), 0});
  const Polyline line(points);
  struct Case {
    float phase;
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
  // An empty line has no point to give: it answers false and leaves the argument alone.
  EXPECT_FALSE(Polyline().pointAtPhase(1.0f, untouched));
  EXPECT_EQ(untouched.x, 7);

  // 20 units long with the corner halfway: 0.75 is 15 along, 5 up the second side. Shares beyond 0
  // and 1 give the ends.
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
  // Index 1.5 is midway between points 1 and 2, so y is 5; index 9 is held at the last point, and
  // an empty line gives 0.
  const Point half = corner.getPointAtIndexInterpolated(1.5f);
  EXPECT_NEAR(half.y, 5.0f, 1e-6f);
  EXPECT_EQ(corner.getPointAtIndexInterpolated(9).y, 10.0f);
  EXPECT_EQ(Polyline().getPointAtPercent(0.5f).x, 0.0f);
}
