/*
 * Pins down where the painting is sampled and what a pointer position or press means. The first
 * tests call the geometry functions directly with fixed numbers. The others drive a whole
 * application on a manual clock: they set controls or send mouse events, run one stage or all of
 * them, and compare the application's fields. A second fixture adds a hidden window and a
 * recording page opener for the links. Several tests carry state from one step to the next, so the
 * order of their steps matters.
 */
#include "src/scan/ScanGeometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include "platform/window/System.h"
#include "platform/window/Window.h"
#include "src/app/ofApp.h"
#include "tests/src/Player.h"

using platform::Colour;

namespace {

// An application over an 805 x 800 painting whose columns differ in colour, so each sample tells
// where it was taken, in pointer mode on a manual clock.
class Scan : public testing::Test {
 protected:
  void SetUp() override {
    platform::setClock(&clock_);
    app_.painting.allocate(805, 800, platform::ImageType::Colour);
    // Red holds the column and green the row, both modulo 256: pixel (300, 400) gets red 44 and
    // green 144.
    for (int x = 0; x < 805; ++x)
      for (int y = 0; y < 800; ++y) app_.painting.setColor(x, y, Colour(x % 256, y % 256, 128));
    // The same logo size the link test passes to the free functions, so the points checked there
    // hit the same areas in the application.
    app_.logoImage.allocate(160, 28, platform::ImageType::ColourAlpha);
    app_.setGUISC();
    // A fatal failure in the set-up makes GoogleTest skip the test body, which would otherwise
    // work on a missing GUI.
    ASSERT_TRUE(app_.gui);
    player().control("MOUSE", true);
    // The pointer test runs no stage that would work out a margin, so the 10 it expects is set by
    // hand.
    app_.edgeMargin = 10;
    app_.loading = false;
  }

  test::Player player() { return test::Player(app_, clock_); }

  // Checks the scan position and the last sample together, so a position that moved without a
  // sample being taken there fails as well.
  void expectScanPoint(int x, int y, const std::string& what) {
    EXPECT_EQ(app_.scanX, x) << what;
    EXPECT_EQ(app_.scanY, y) << what;
    EXPECT_EQ(app_.lastSampleX, x) << what;
    EXPECT_EQ(app_.lastSampleY, y) << what;
  }

  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after the application
  ofApp app_;
};

}  // namespace

TEST(ScanGeometry, MarginFollowsTheIconSizeButNeverDropsBelowTen) {
  // Half the size, rounded down, with 10 as the floor: 19 would give 9 and is raised to 10, while
  // 35 gives 17.
  const int cases[][2] = {{0, 10}, {19, 10}, {20, 10}, {21, 10}, {35, 17}, {100, 50}, {150, 75}};
  for (const auto& c : cases) EXPECT_EQ(edgeMarginForIconSize(c[0]), c[1]) << c[0];
}

TEST(ScanGeometry, GridCellCentresOnThePainting) {
  // A column is 805 / 8 = 100.625 wide, and the fraction is dropped only at the end: the last
  // centre is 7.5 * 100.625 = 754.69, so 754. Cutting the width to 100 first would give 750.
  const int xs[] = {50, 150, 251, 352, 452, 553, 654, 754};
  const int ys[] = {50, 150, 250, 350, 450, 550, 650, 750};
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) {
      const platform::Point p = gridCellCentre(c, r, 805, 800);
      EXPECT_EQ(p.x, xs[c]) << c;
      EXPECT_EQ(p.y, ys[r]) << r;
    }
  }
}

TEST(ScanGeometry, LinkAreasOfTheCreditLineAndTheLogo) {
  struct Case {
    int x, y;
    Link hover, press;
  };
  // Neighbouring points mark the edges: x 915 still belongs to the credit line and 916 does not;
  // for the logo x 980 and y 793 are the last that count.
  const Case cases[] = {
      {900, 760, Link::Credit, Link::Credit}, {840, 750, Link::Credit, Link::Credit},
      {915, 765, Link::Credit, Link::Credit}, {916, 760, Link::None, Link::None},
      {830, 770, Link::Logo, Link::Logo},     {980, 793, Link::Logo, Link::Logo},
      {981, 780, Link::None, Link::None},     {830, 794, Link::None, Link::None},
      {830, 760, Link::None, Link::None},     {819, 770, Link::None, Link::None},
      {400, 760, Link::None, Link::None},
  };
  for (const Case& c : cases) {
    // The hover test takes no window height. The press test does, and at a height of 800 both have
    // to agree.
    EXPECT_EQ(linkUnderPointer(c.x, c.y, 160, 28), c.hover) << c.x << "," << c.y;
    EXPECT_EQ(linkAtPress(c.x, c.y, 160, 28, 800), c.press) << c.x << "," << c.y;
  }
  // The press area of the logo follows the window's bottom edge; the hover area does not.
  EXPECT_EQ(linkAtPress(830, 870, 160, 28, 900), Link::Logo);
  // A window 100 pixels taller moves the logo's press area down by 100: y 870 now hits, and y 770,
  // a hit at height 800, misses.
  EXPECT_EQ(linkAtPress(830, 770, 160, 28, 900), Link::None);
}

TEST_F(Scan, StageAHandsTheGeometryToTheSweep) {
  struct Case {
    float size;
    bool dragOn;
    int sample, margin;
    float drag;
  };
  // Sizes are cut to whole pixels, so 19.9 samples 19 wide, and the margin follows from the size
  // as in the first test.
  const Case cases[] = {{19.9f, false, 19, 10, 0.0f},
                        {20.0f, true, 20, 10, 0.6f},
                        {35.0f, true, 35, 17, 0.6f},
                        {100.0f, false, 100, 50, 0.0f}};
  for (const Case& c : cases) {
    player().control("TURNTABLESIZE-RS", c.size);
    player().control("DRAG ON", c.dragOn);
    // The amount is set even when dragging is off, so an expected drag of 0 has to come from the
    // switch and not from the amount.
    player().control("DRAGAMOUNT-RS", 0.6f);
    const float phase = app_.sweep.phase;
    app_.sweepAndGeometry();
    EXPECT_GT(app_.sweep.phase, phase);
    EXPECT_EQ(app_.sampleWidth, c.sample);
    EXPECT_EQ(app_.sampleHeight, c.sample);
    EXPECT_EQ(app_.edgeMargin, c.margin);
    EXPECT_EQ(app_.sweep.edgeMargin, c.margin);
    EXPECT_EQ(app_.sweep.paintingWidth, 805);
    EXPECT_EQ(app_.sweep.paintingHeight, 800);
    EXPECT_FLOAT_EQ(app_.sweep.drag, c.drag);
  }
}

TEST_F(Scan, PointerSamplesInsideTheMarginsAndFreezesItsHeightOverThePanel) {
  struct Step {
    int x, y, scanX, scanY;
  };
  // With a margin of 10 the scan stays within x 10 to 795 and y 10 to 790. The steps build on each
  // other: at x 1000 and 1200 the pointer is over the panel, so x is held at 795 while y keeps the
  // 300 of the third step. The last step shows that the height follows the pointer again
  // afterwards.
  const Step steps[] = {
      {3, 3, 10, 10},        {803, 799, 795, 790}, {400, 300, 400, 300},
      {1000, 500, 795, 300}, {1200, 20, 795, 300}, {700, 650, 700, 650},
  };
  for (const Step& s : steps) {
    app_.mouseMoved(s.x, s.y);
    expectScanPoint(s.scanX, s.scanY, std::to_string(s.x) + "," + std::to_string(s.y));
  }

  player().control("HORIZONTAL", true);
  // This point lies well inside the margins, so only the change of mode can keep the scan at the
  // last step's (700, 650).
  app_.mouseMoved(100, 100);
  expectScanPoint(700, 650, "outside pointer mode");
}

TEST_F(Scan, DragsOverThePaintingPushTheSweepButNotThePointerScan) {
  app_.mouseMoved(200, 200);
  app_.mousePressed(100, 100, 0);
  // The drag covers 40 pixels across and 20 down; the velocities expected below, 2 and 1, are a
  // twentieth of that.
  app_.mouseDragged(140, 120, 0);
  app_.mouseDragged(900, 500, 0);  // over the panel: ignored
  EXPECT_FLOAT_EQ(app_.sweep.velocityX, 2.0f);
  EXPECT_FLOAT_EQ(app_.sweep.velocityY, 1.0f);
  // Still the x of the first drag: the ignored one must not move the point from which the next
  // distance is measured.
  EXPECT_FLOAT_EQ(app_.sweep.lastDragX, 140.0f);
  expectScanPoint(200, 200, "after the drag");
}

TEST_F(Scan, SweepModesSampleTheSweepPointAndPointerModeNeither) {
  app_.mouseMoved(20, 30);
  app_.runStages();
  expectScanPoint(20, 30, "pointer mode");

  // The sweep's lines are its own: one straight line in place of those of the data folder.
  player().control("HORIZONTAL", true);
  platform::Polyline line;
  // Vertex i lies at x 300 + i, so the sampled x tells which vertex was used: 350 is index 50.
  for (int i = 0; i < 100; ++i) line.addVertex(300.0f + i, 400.0f);
  app_.sweep.activeLines = {line};
  app_.sweep.phase = 0.5f;
  app_.runStages();  // the sweep moves first: 0.5001 of 100 points
  expectScanPoint(350, 400, "line sweep");

  player().control("BOUNCE", true);
  // The fractions show that coordinates are cut and not rounded: 123.7 has to be sampled at column
  // 123.
  app_.sweep.bounceX = 123.7f;
  app_.sweep.bounceY = 456.2f;
  app_.runStages();
  expectScanPoint(123, 456, "bounce");
}

TEST_F(Scan, GridSamplesEachSelectedCellCentre) {
  struct Case {
    int column, row, x, y;
  };
  const Case cases[] = {{0, 0, 50, 50}, {7, 7, 754, 750}, {2, 5, 251, 550}};
  player().control("GRID", true);
  for (const Case& c : cases) {
    // The previously chosen cell is not switched off here; the new one alone must decide the
    // point.
    player().control(VxToggleMatrix::cellName("GRID-MATRIX", c.column, c.row), true);
    app_.runStages();
    expectScanPoint(c.x, c.y, std::to_string(c.column) + "," + std::to_string(c.row));
  }
  // No cell in grid mode, which no control leaves (a lit cell stays lit): the last colour stays.
  app_.gridCells.assign(64, 0);
  app_.runStages();
  // The centre of cell (2, 5), the last one chosen above.
  expectScanPoint(251, 550, "no cell");
}

TEST_F(Scan, GridChangeRaisesTheNoteTriggerForAFifthOfASecond) {
  clock_.setSeconds(20.0);
  player().control("HORIZONTAL", true);
  // Choosing the cell sets the pending flag, which has to survive until grid mode is on.
  player().control("GRID-MATRIX(0,0)", true);  // a cell chosen outside grid mode

  app_.runStages();  // pending but not in grid mode: waits
  EXPECT_TRUE(app_.gridFadePending);
  EXPECT_EQ(app_.gridFade.getValue(), 0.0);

  player().control("GRID", true);
  // The first frame, at 20.0, starts the period, so it runs to 20.2: 20.19 is still inside and
  // 20.21 is past the end.
  const double frames[] = {20.0, 20.05, 20.1, 20.19};
  for (double t : frames) {
    clock_.setSeconds(t);
    // Cleared before each call, so a raised trigger can only come from the call that follows.
    app_.noteTrigger = false;
    app_.sampleGrid();
    EXPECT_TRUE(app_.noteTrigger) << t;
    EXPECT_TRUE(app_.gridFadePending) << t;
  }
  clock_.setSeconds(20.21);
  app_.noteTrigger = false;
  app_.sampleGrid();
  EXPECT_TRUE(app_.noteTrigger);  // the frame that ends the period still raises it
  EXPECT_FALSE(app_.gridFadePending);

  clock_.setSeconds(20.25);
  app_.noteTrigger = false;
  app_.sampleGrid();
  EXPECT_FALSE(app_.noteTrigger);
  EXPECT_LT(app_.gridFade.getValue(), 1.0);
}

namespace {

// The press area of the logo is measured from the window's bottom, so these run in a window.
class Links : public Scan {
 protected:
  void SetUp() override {
    // The base comes first: it sets the clock and builds the application before a window is
    // started.
    Scan::SetUp();
    platform::WindowSettings settings;
    settings.visible = false;
    runner_ = std::make_unique<platform::AppRunner>(host_, settings);
    ASSERT_TRUE(runner_->start());
    // Takes the place of the system's browser: addresses are collected in opened_ for the tests to
    // compare.
    platform::setUrlOpener([this](const std::string& url) { opened_.push_back(url); });
  }
  // Ends the window while host_ and the base fixture's platform scope still exist.
  void TearDown() override {
    runner_->finish();
    runner_.reset();
  }

  // The window runs this plain application; app_ gets its mouse events straight from the tests.
  platform::AppBase host_;
  std::unique_ptr<platform::AppRunner> runner_;
  std::vector<std::string> opened_;
};

}  // namespace

TEST_F(Links, HoverHidesThePointerAndPressOpensThePage) {
  // The logo points below are right for a height of 800 only, so another height stops the test
  // here.
  ASSERT_EQ(platform::getWindowHeight(), 800);
  struct Case {
    int x, y;
    const char* opens;  // nullptr: nothing
  };
  const Case cases[] = {
      {900, 760, VIREPLEX_CREDIT_URL},
      {830, 770, VIREPLEX_LOGO_URL},
      {830, 760, nullptr},
      {400, 770, nullptr},
  };
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.x) + "," + std::to_string(c.y);
    opened_.clear();
    app_.mouseMoved(c.x, c.y);
    EXPECT_EQ(app_.overLink, c.opens != nullptr) << where;
    // The third case follows two links, so it also checks that the pointer is shown again after
    // leaving one.
    EXPECT_EQ(platform::cursorHidden(), c.opens != nullptr) << where;
    app_.mousePressed(c.x, c.y, 0);
    if (c.opens) {
      // Compares the whole list, so a press that opened the page twice would fail.
      EXPECT_EQ(opened_, std::vector<std::string>{c.opens}) << where;
    } else {
      EXPECT_TRUE(opened_.empty()) << where;
    }
  }
}

// An installation: no page ever opens and the system pointer is never shown over a link.
TEST_F(Links, AnInstallationOpensNoPage) {
  CommandLine kiosk;
  kiosk.kiosk = true;
  app_.stage.configure(kiosk);
  // The two points that open pages in the test above.
  for (const auto& [x, y] : {std::pair<int, int>{900, 760}, std::pair<int, int>{830, 770}}) {
    app_.mouseMoved(x, y);
    EXPECT_FALSE(app_.overLink);
    app_.mousePressed(x, y, 0);
  }
  EXPECT_TRUE(opened_.empty());
}
