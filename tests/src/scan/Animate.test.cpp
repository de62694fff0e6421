/*
 * Checks where the sweep point lands on the painting, whether it follows lines sampled from two
 * SVG drawings or moves freely and bounces inside margins. The tests with drawings write them to a
 * temporary data folder and let setup() load them, while the others set the lines, phase or
 * velocity directly and need no files. In both kinds update() advances the motion and drawly()
 * gives the resulting position. Choosing a mode selects what drawly() follows, and the phase is
 * shared by the horizontal and vertical paths. Log captures check that a bad drawing is reported
 * once and a good one not at all.
 */
#include "src/scan/animate.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/files/DataPath.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"

using platform::Point;
using platform::Polyline;

namespace {

// The x of each point equals its index, so a looked-up x shows which point was chosen. The y of 7
// tells a real point from the origin used as the fallback.
Polyline horizontalLine(int points) {
  Polyline line;
  for (int i = 0; i < points; ++i) line.addVertex(static_cast<float>(i), 7.0f);
  return line;
}

// A bouncing sweep on the 805 x 800 painting with margin 10, as the application leaves it.
animate bouncingSweep(float drag = 0.0f) {
  // With these sizes the point may move from 10 to 795 across and from 10 to 790 down.
  // bounceMode() comes last, so a test that wants motion sets the velocity on the returned sweep.
  animate sweep;
  sweep.setLumenfieldWidth(805);
  sweep.setLumenfieldHeight(800);
  sweep.setEdgeMargin(10);
  sweep.drag = drag;
  sweep.bounceMode();
  return sweep;
}

class SweepDrawings : public testing::Test {
 protected:
  // setup() looks for path/hline.svg and path/vline.svg under the data path, so the root has to
  // point at the temporary folder before a test calls it.
  void SetUp() override {
    boost::filesystem::create_directories(dir_.file("path"));
    platform::setDataPathRoot(dir_.path());
  }
  // The page has the painting's size and no viewBox, so path coordinates are painting pixels. The
  // path data goes into a quoted attribute unescaped and must not contain quotes or markup.
  void writeDrawing(const std::string& name, const std::string& pathData) {
    dir_.write(name, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"805\" height=\"800\"><path d=\"" +
                         pathData + "\"/></svg>");
  }
  test::TempDir dir_;
  platform::PlatformScope scope_;
};

}  // namespace

TEST_F(SweepDrawings, SetupFollowsTheHorizontalDrawingUntilAnotherMotionIsChosen) {
  writeDrawing("path/hline.svg", "M0 10 H100 M50 50");  // the lone move makes a sub-path without points
  writeDrawing("path/vline.svg", "M20 0 V40");
  animate sweep;
  // Set before setup() to show that loading keeps the phase: one update() then adds the default
  // step of 0.0001.
  sweep.phase = 0.3f;
  sweep.setup(0);

  ASSERT_FALSE(sweep.horizontalLines.empty());
  EXPECT_EQ(sweep.horizontalLines[0].size(), 101u);  // one point per unit, both ends kept
  EXPECT_EQ(sweep.verticalLines.at(0).size(), 41u);
  EXPECT_EQ(sweep.activeLines.size(), sweep.horizontalLines.size());
  for (const Polyline& line : sweep.horizontalLines) EXPECT_TRUE(line.empty() || line.size() == 101u);

  sweep.update();
  EXPECT_NEAR(sweep.phase, 0.3001f, 1e-6);
  // 0.3001 of 101 points is 30.3, cut to index 30, which is x = 30 on this line.
  Point p = sweep.drawly();
  EXPECT_FLOAT_EQ(p.x, 30.0f);
  EXPECT_FLOAT_EQ(p.y, 10.0f);

  sweep.verticalMode();  // the phase carries over to the other path
  p = sweep.drawly();
  EXPECT_FLOAT_EQ(p.x, 20.0f);
  // The same phase over 41 points is 12.3, so index 12.
  EXPECT_FLOAT_EQ(p.y, 12.0f);
  sweep.horizontalMode();
  EXPECT_FLOAT_EQ(sweep.drawly().y, 10.0f);
}

TEST_F(SweepDrawings, MissingDrawingsLeaveNoLinesAndTheOrigin) {
  platform::LogCapture log;
  animate sweep;
  sweep.setup(0);
  EXPECT_TRUE(sweep.verticalLines.empty());
  EXPECT_TRUE(sweep.horizontalLines.empty());
  // One error for each of the two drawings.
  EXPECT_EQ(log.errors().size(), 2u);
  sweep.phase = 0.5f;
  sweep.verticalMode();
  const Point p = sweep.drawly();
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 0.0f);
}

// As Inkscape saves them: an A4 page in millimetres, a hidden sketch layer that strays off the
// page, a clone, and a path ending in a lone move.
const char kInkscapeHorizontal[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg width="210mm" height="297mm" viewBox="0 0 210 297" version="1.1" id="svg1"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns="http://www.w3.org/2000/svg">
  <sodipodi:namedview id="namedview1" pagecolor="#ffffff" inkscape:document-units="mm"/>
  <defs id="defs1"/>
  <g inkscape:label="Sketch" inkscape:groupmode="layer" id="layer2" style="display:none">
    <path style="fill:none;stroke:#ff0000" d="M -500,-500 900,900" id="path2"/>
  </g>
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1">
    <path style="fill:none;stroke:#000000;stroke-width:0.264583" d="m 0,148.5 h 210 m 0,0" id="path1"/>
  </g>
</svg>
)";
// The stroke sits in defs, where it is not drawn itself; the use element draws it, moved by 105 to
// the middle of the 210 wide page.
const char kInkscapeVertical[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg width="210mm" height="297mm" viewBox="0 0 210 297" version="1.1" id="svg1"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:xlink="http://www.w3.org/1999/xlink"
   xmlns="http://www.w3.org/2000/svg">
  <defs id="defs1"><path id="stroke" d="M 0,0 V 297"/></defs>
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1" style="display:inline">
    <use x="105" y="0" xlink:href="#stroke" id="use1"/>
  </g>
</svg>
)";

TEST_F(SweepDrawings, DrawingsFromInkscapeSweepThePaintingAsTheyLookOnTheirPage) {
  dir_.write("path/hline.svg", kInkscapeHorizontal);
  dir_.write("path/vline.svg", kInkscapeVertical);
  platform::LogCapture log;
  animate sweep;
  sweep.setup(0);
  // The hidden layer reaches far off the page, so a loader that followed it would log a line here.
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();

  // The page is fitted to the painting's height and centred: 800 / 297 pixels to the millimetre.
  const float scale = 800.0f / 297.0f, left = (805.0f - 210.0f * scale) / 2;
  std::vector<Polyline> drawn;
  for (const Polyline& line : sweep.horizontalLines)
    if (!line.empty()) drawn.push_back(line);
  ASSERT_EQ(drawn.size(), 1u);  // the hidden sketch is not followed
  // The scale is about 2.694, which makes the page 565.7 pixels wide and leaves 119.7 on either
  // side; the line runs from about 119.7 to 685.3.
  EXPECT_NEAR(drawn[0].points().front().x, left, 1e-3);
  EXPECT_NEAR(drawn[0].points().back().x, 805.0f - left, 1e-3);
  // Half the page height is 148.5 mm, and 148.5 * 800 / 297 = 400.
  for (const Point& p : drawn[0].points()) EXPECT_NEAR(p.y, 400.0f, 1e-3);

  sweep.phase = 0.5f;
  sweep.verticalMode();  // the clone of the stroke, moved to the middle of the page
  const Point p = sweep.drawly();
  EXPECT_NEAR(p.x, 402.5f, 1e-3);
  // The lookup picks a sampled point instead of interpolating, so y may be off by up to one unit
  // while x stays exact.
  EXPECT_NEAR(p.y, 400.0f, 1.0f);
}

TEST_F(SweepDrawings, ADrawingThatLeavesThePaintingIsNamedOnce) {
  const std::string inside = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 10 H100\"/></svg>";
  // In the case that covers the painting, slice scales by the larger ratio, 805 / 210 = 3.83. The
  // page becomes 1138.5 pixels high and, once centred, reaches about 169 pixels above and below
  // the painting, so its left edge leaves it.
  struct Case {
    const char* name;
    std::string drawing;  // the horizontal one
    bool leaves;
  } cases[] = {
      {"along the edges", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0 H805 V800 H0 Z\"/></svg>",
       false},
      {"a page fitted to the painting",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 210 297\"><path d=\"M0 0 H210 V297\"/></svg>",
       false},
      {"past the right edge", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 10 H900\"/></svg>",
       true},
      {"above the painting",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><line x1=\"5\" y1=\"-3\" x2=\"5\" y2=\"9\"/></svg>", true},
      {"a page that covers the painting",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 210 297\" preserveAspectRatio=\"xMidYMid "
       "slice\">"
       "<path d=\"M0 0 V297\"/></svg>",
       true},
      {"a lone move off the painting is never visited",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 10 H100 M2000 2000\"/></svg>", false},
      {"a hidden shape off the painting",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 10 H100\"/><path style=\"display:none\" "
       "d=\"M0 "
       "10 H9000\"/></svg>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("path/hline.svg", c.drawing);
    // The vertical drawing stays inside in each case, so a logged line can only come from the
    // horizontal one.
    dir_.write("path/vline.svg", inside);
    platform::LogCapture log;
    animate sweep;
    sweep.setup(0);
    // 200 frames of 0.01 take the phase round about twice, and the modes are then chosen again. A
    // warning given per frame, per round or per mode change would break the count of one.
    for (int frame = 0; frame < 200; ++frame) {
      sweep.setSpeed(0.01f);
      sweep.update();
      sweep.drawly();
    }
    sweep.verticalMode();
    sweep.horizontalMode();
    if (!c.leaves) {
      EXPECT_TRUE(log.lines().empty()) << log.lines().front();
      continue;
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("path/hline.svg"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("leaves"), std::string::npos) << log.lines()[0];
  }
}

// A few kilobytes of drawing that reach across the whole range of coordinates, or that draw one
// line again and again through references, would make billions of sweep points: the drawing is not
// used, with one line, and the sweep falls back as for a drawing that does not load, in bounded time
// and memory. A drawing that sweeps the painting a thousand times over is still followed.
TEST_F(SweepDrawings, DrawingsPastTheSweepPointCapAreOneLineAndFallBack) {
  auto drawing = [](const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"805\" height=\"800\">" + body + "</svg>";
  };
  // One diagonal is about 28.3 million units long, so at one point per unit 50 of them need some
  // 1.4 billion points and 1000 some 28 billion.
  auto across = [&](int subPaths) {
    std::string d;
    for (int i = 0; i < subPaths; ++i) d += "M -1e7 -1e7 L 1e7 1e7 ";
    return drawing("<path d=\"" + d + "\"/>");
  };
  // Four references to four references ... eight deep: 65 536 copies of a diagonal.
  std::string fan = "<defs><path id=\"r0\" d=\"M0 0 L800 800\"/>";
  // Level n stands for 4^n copies of the diagonal, so level 8 gives 65 536. At about 1131 units
  // each that is some 74 million points from a very short text.
  for (int level = 1; level <= 8; ++level) {
    fan += "<g id=\"r" + std::to_string(level) + "\">";
    for (int i = 0; i < 4; ++i) fan += "<use href=\"#r" + std::to_string(level - 1) + "\"/>";
    fan += "</g>";
  }
  fan = drawing(fan + "</defs><use href=\"#r8\"/>");
  std::string passes;
  // The remainder keeps y between 0 and 799, so no pass leaves the painting. A thousand lines of
  // 805 units come to roughly 806 000 points, which must stay under the cap.
  for (int i = 0; i < 1000; ++i) passes += "M0 " + std::to_string(i % 800) + " H805 ";
  passes = drawing("<path d=\"" + passes + "\"/>");
  struct Case {
    const char* what;
    std::string drawing;  // the vertical one
    bool used;
  };
  const Case cases[] = {
      {"1000 sub-paths across the plane", across(1000), false},
      {"50 sub-paths across the plane", across(50), false},
      {"65 536 copies through references", fan, false},
      {"a thousand passes over the painting", passes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("path/vline.svg", c.drawing);
    // A good horizontal drawing goes beside the vertical one to show that refusing one does not
    // lose the other.
    writeDrawing("path/hline.svg", "M0 10 H100");
    const std::size_t bytes = c.drawing.size();
    const bool used = c.used;
    const test::BoundedOutcome run = test::runBounded(
        [used]() -> std::string {
          platform::LogCapture log;
          animate sweep;
          sweep.setup(0);
          sweep.phase = 0.5f;
          sweep.verticalMode();
          const Point p = sweep.drawly();
          if (used) {
            if (sweep.verticalLines.size() != 1000) return "the drawing was not followed";
            return log.lines().empty() ? "" : "logged: " + log.lines()[0];
          }
          // Both the loaded lines and the path prepared from them must be empty, or choosing the
          // vertical mode could still follow the refused drawing.
          if (!sweep.verticalLines.empty() || !sweep.verticalPath.empty()) return "the drawing is still used";
          if (p.x != 0.0f || p.y != 0.0f) return "the sweep did not fall back to the origin";
          // Comparing both counts shows that the single line is an error and that nothing else was
          // logged at another level.
          if (log.lines().size() != 1 || log.errors().size() != 1) return "not one line";
          const std::string line = log.errors()[0];
          if (line.find("path/vline.svg") == std::string::npos ||
              line.find("points one unit apart") == std::string::npos)
            return "the line does not name the drawing and the cap: " + line;
          if (sweep.horizontalLines.size() != 1) return "the other drawing was lost";
          return "";
        },
        std::chrono::seconds(60), 768);
    std::cout << "[ figures  ] " << c.what << " (" << bytes << " bytes): " << run.summary() << "\n";
    // A run that does not finish fails even if it has no text to report.
    EXPECT_TRUE(run.finished && run.failure.empty()) << run.summary();
  }
}

// Wrapping subtracts 1 and keeps the remainder: 0.99995 + 0.0001 = 1.00005 becomes 0.00005. The
// tolerance of 2e-6 is fine enough to tell that from a reset to 0.
TEST(Animate, PhaseAdvancesEveryFrameAndWrapsPastOne) {
  struct Case {
    float phase, step, expected;
  };
  const Case cases[] = {
      {0.0f, 0.0001f, 0.0001f},
      {0.99995f, 0.0001f, 0.00005f},
      {0.9999f, 0.0001f, 1.0f},  // exactly 1 is kept, not wrapped
      {0.5f, 0.00075f, 0.50075f},
  };
  for (const Case& c : cases) {
    animate sweep;
    sweep.phase = c.phase;
    sweep.setSpeed(c.step);
    sweep.update();
    EXPECT_NEAR(sweep.phase, c.expected, 2e-6) << c.phase;
  }
}

// The index is the phase times the number of points, cut to a whole number and held to the last
// point. With 10, 4 and 0 points at phase 1, the empty line is passed over and the 4-point line
// gives index 3, not 4. With no points anywhere the result is the origin.
TEST(Animate, LookupStaysInsideTheLastLineThatHasPoints) {
  struct Case {
    float phase;
    std::vector<Polyline> lines;
    Point expected;
  };
  const Case cases[] = {
      {0.5f, {horizontalLine(805)}, {402, 7}},
      {0.0f, {horizontalLine(805)}, {0, 7}},
      {1.0f, {horizontalLine(805)}, {804, 7}},  // one past the end without the guard
      {0.5f, {horizontalLine(805), Polyline()}, {402, 7}},
      {1.0f, {horizontalLine(10), horizontalLine(4), Polyline()}, {3, 7}},
      {0.25f, {Polyline(), horizontalLine(9)}, {2, 7}},
      {0.5f, {Polyline()}, {0, 0}},
      {0.5f, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    animate sweep;
    sweep.phase = c.phase;
    sweep.activeLines = c.lines;
    const Point p = sweep.drawly();
    EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.phase << " over " << c.lines.size() << " lines";
    EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.phase << " over " << c.lines.size() << " lines";
  }
}

// A point that would pass a margin is placed on it, and that part of its velocity changes sign;
// the overshoot is not mirrored. So 793 + 7 = 800 becomes 795, not 790. Drag is a percentage taken
// off in each frame, even without a bounce, and after the move: the third case still travels the
// full 7 pixels before its speed drops to 6.965.
TEST(Animate, BounceReflectsAtTheMarginsAndLosesDragPerCent) {
  struct Case {
    float x, y, vx, vy, drag;
    float expectedX, expectedY, expectedVx, expectedVy;
  };
  const Case cases[] = {
      {793, 400, 7, 0, 0, 795, 400, -7, 0},
      {793, 400, 7, 0, 1, 795, 400, -7 * 0.99f, 0},
      {400, 300, 7, -3, 0.5f, 407, 297, 7 * 0.995f, -3 * 0.995f},
      {12, 12, -5, -5, 0, 10, 10, 5, 5},
      {400, 788, 0, 5, 0, 400, 790, 0, -5},
  };
  for (const Case& c : cases) {
    animate sweep = bouncingSweep(c.drag);
    // The position and velocity are set after bounceMode() has run inside bouncingSweep(), since
    // that call stops the motion.
    sweep.bounceX = c.x;
    sweep.bounceY = c.y;
    sweep.velocityX = c.vx;
    sweep.velocityY = c.vy;
    sweep.update();
    const Point p = sweep.drawly();
    EXPECT_FLOAT_EQ(p.x, c.expectedX);
    EXPECT_FLOAT_EQ(p.y, c.expectedY);
    EXPECT_NEAR(sweep.velocityX, c.expectedVx, 1e-5);
    EXPECT_NEAR(sweep.velocityY, c.expectedVy, 1e-5);
  }
}

TEST(Animate, PushedPointStaysInsideTheMarginsAndStopsOnBounceMode) {
  animate sweep = bouncingSweep(0.2f);
  sweep.mousePressedy(100, 100, 0);
  sweep.mouseDraggedy(140, 100, 0);  // 40 pixels right: 2 pixels per frame
  EXPECT_FLOAT_EQ(sweep.velocityX, 2.0f);
  EXPECT_FLOAT_EQ(sweep.velocityY, 0.0f);
  // The pull is measured from the press at (100, 100), not from the last drag: 800 / 20 = 40,
  // while from 140 it would give 38.
  sweep.mouseDraggedy(900, -700, 0);
  EXPECT_FLOAT_EQ(sweep.velocityX, 40.0f);
  EXPECT_FLOAT_EQ(sweep.velocityY, -40.0f);

  // A drag of 0.2 leaves 0.998 of the speed per frame. After 2000 frames about 1.8 per cent is
  // left, roughly 0.7 of the 40 pixels, so the point is still moving when the speed is checked
  // below.
  for (int frame = 0; frame < 2000; ++frame) {
    sweep.update();
    const Point p = sweep.drawly();
    ASSERT_GE(p.x, 10.0f);
    ASSERT_LE(p.x, 795.0f);
    ASSERT_GE(p.y, 10.0f);
    ASSERT_LE(p.y, 790.0f);
  }
  EXPECT_GT(sweep.velocityX * sweep.velocityX + sweep.velocityY * sweep.velocityY, 0.0f);

  sweep.bounceMode();
  // Read after bounceMode(), so the two updates that follow show that choosing the mode again
  // cleared the velocity.
  const Point held = sweep.drawly();
  sweep.update();
  sweep.update();
  EXPECT_FLOAT_EQ(sweep.drawly().x, held.x);
  EXPECT_FLOAT_EQ(sweep.drawly().y, held.y);
}
