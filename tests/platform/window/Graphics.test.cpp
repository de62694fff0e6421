/*
 * Draws shapes into an off-test GL context, reads single pixels back and compares them with the
 * expected colour; further tests check the style state through its getters alone. The drawing
 * tests share one context per suite, and each starts from a pushed style and a black frame, so
 * neither colours nor pixels carry over between them. The style tests have no fixture, so they run
 * without that context and set the colour back themselves.
 */
#include "platform/window/Graphics.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/GlTestContext.h"
#include "support/Pixels.h"

namespace {

using platform::Colour;
using test::GlTestContext;
using test::rgba;

bool near(const Colour& a, const Colour& b, int tolerance = 2) {
  return test::nearRgb(a, b, tolerance);
}

std::string show(const Colour& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

const Colour kBlack = rgba(0, 0, 0);
const Colour kRed = rgba(255, 0, 0);

class GraphicsDrawing : public ::testing::Test {
 protected:
  // Runs before any SetUp, so the context object is constructed even where there is no display;
  // SetUp then decides whether to skip or fail.
  static void SetUpTestSuite() { context_ = std::make_unique<GlTestContext>(); }
  // Releases the context when the suite ends rather than during static destruction after main.
  static void TearDownTestSuite() { context_.reset(); }

  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so no style has been pushed. TearDown still runs after a
    // skip, which is why it checks IsSkipped before popping.
    if (GlTestContext::noDisplay()) GTEST_SKIP() << "drawing needs an X display";
    ASSERT_TRUE(context_->ok()) << context_->problem();
    platform::pushStyle();
    context_->beginFrame(kBlack);
  }
  void TearDown() override {
    if (!IsSkipped()) platform::popStyle();
  }

  static Colour at(int x, int y) { return context_->pixel(x, y); }

  static std::unique_ptr<GlTestContext> context_;
};

std::unique_ptr<GlTestContext> GraphicsDrawing::context_;

TEST_F(GraphicsDrawing, FilledShapesCoverTheirAreaOnly) {
  struct Probe {
    const char* shape;
    int x, y;
    bool inside;
  };
  platform::setColor(255, 0, 0);
  platform::fill();
  // Covers pixels 10 to 29 on both axes, since 10 + 20 is exclusive: the probe at 29 must be red
  // and the one at 30 black.
  platform::drawRect(10, 10, 20, 20);
  platform::drawCircle(200, 200, 20);
  // The hypotenuse is x + y = 1040, so (505, 505), summing to 1010, is inside and (535, 535),
  // summing to 1070, is outside.
  platform::drawTriangle(500, 500, 540, 500, 500, 540);
  platform::drawPolygon({{600, 100}, {640, 100}, {640, 140}, {600, 140}});
  // Vertices alternate between the top and bottom edges. The probe at (730, 110) sits on the
  // diagonal that the two triangles share, so a gap between them would show.
  platform::drawTriangleStrip({{700, 100}, {700, 120}, {760, 100}, {760, 120}});
  const std::vector<Probe> probes = {
      {"rect top left pixel", 10, 10, true},     {"rect centre", 15, 15, true},
      {"rect bottom right pixel", 29, 29, true}, {"past rect", 30, 30, false},
      {"far from rect", 35, 35, false},          {"left of rect", 9, 15, false},
      {"circle centre", 200, 200, true},         {"circle rim", 217, 200, true},
      {"beyond circle", 223, 200, false},        {"triangle corner", 505, 505, true},
      {"beyond hypotenuse", 535, 535, false},    {"polygon", 620, 120, true},
      {"beside polygon", 645, 120, false},       {"strip band", 730, 110, true},
      {"below strip", 730, 125, false},
  };
  for (const Probe& p : probes) {
    const Colour expected = p.inside ? kRed : kBlack;
    EXPECT_TRUE(near(at(p.x, p.y), expected))
        << p.shape << " at (" << p.x << ", " << p.y << ") is " << show(at(p.x, p.y));
  }
}

TEST_F(GraphicsDrawing, OutlinesLeaveTheInsideEmpty) {
  platform::setColor(0, 255, 0);
  platform::noFill();
  // The probes sit on the nominal edges, such as x = 100 for the rectangle and x = 300 + 30 for
  // the circle; the extra width gives them some margin.
  platform::setLineWidth(3);
  platform::drawRect(100, 100, 40, 40);
  platform::drawCircle(300, 300, 30);
  platform::drawPolyline({{400, 400}, {480, 400}});
  platform::drawLine(400, 450, 480, 450);
  const Colour green = rgba(0, 255, 0);
  EXPECT_TRUE(near(at(100, 120), green)) << show(at(100, 120));
  EXPECT_TRUE(near(at(120, 120), kBlack)) << show(at(120, 120));
  EXPECT_TRUE(near(at(330, 300), green)) << show(at(330, 300));
  EXPECT_TRUE(near(at(300, 300), kBlack)) << show(at(300, 300));
  EXPECT_TRUE(near(at(440, 400), green)) << show(at(440, 400));
  EXPECT_TRUE(near(at(440, 450), green)) << show(at(440, 450));
  // Halfway between the two separate lines, so anything joining or filling them would show here.
  EXPECT_TRUE(near(at(440, 425), kBlack)) << show(at(440, 425));
}

TEST_F(GraphicsDrawing, CircleResolutionSetsTheNumberOfSides) {
  // (212, 212) lies inside a round circle of radius 20 but outside the square of four sides.
  platform::setColor(255, 0, 0);
  // With corners on the axes, the edge satisfies |dx| + |dy| = 20. The probe 12 right and 12 down
  // sums to 24 and is outside, though its distance from the centre is only about 17.
  platform::setCircleResolution(4);
  platform::drawCircle(200, 200, 20);
  EXPECT_TRUE(near(at(212, 212), kBlack)) << show(at(212, 212));
  EXPECT_TRUE(near(at(218, 200), kRed)) << show(at(218, 200));
  // The second circle goes over the first without clearing: the probe was just seen to be black,
  // so red there can only come from the finer outline.
  platform::setCircleResolution(64);
  platform::drawCircle(200, 200, 20);
  EXPECT_TRUE(near(at(212, 212), kRed)) << show(at(212, 212));
}

TEST_F(GraphicsDrawing, HalfTransparentColourBlendsUnlessBlendingIsOff) {
  platform::setColor(255, 0, 0, 128);
  platform::drawRect(10, 10, 20, 20);
  // 255 * 128 / 255 over black gives 128.
  EXPECT_TRUE(near(at(15, 15), rgba(128, 0, 0))) << show(at(15, 15));
  platform::disableAlphaBlending();
  platform::drawRect(50, 10, 20, 20);
  EXPECT_TRUE(near(at(55, 15), kRed)) << show(at(55, 15));
}

TEST_F(GraphicsDrawing, TranslateAndRotateMoveLaterShapes) {
  platform::setColor(255, 0, 0);
  platform::pushMatrix();
  platform::translate(300, 300);
  platform::drawRect(0, 0, 10, 10);
  // Translations add up, putting the origin at (400, 400). The rotation comes afterwards and so
  // turns about that point, not about the window corner.
  platform::translate(100, 100);
  platform::rotateDegrees(90);
  // A 20 x 10 bar turned a quarter clockwise (y down) hangs below and left of (400, 400).
  platform::drawRect(0, 0, 20, 10);
  // Drops both translations and the rotation together, so the next square lands at the window's
  // own origin.
  platform::popMatrix();
  platform::drawRect(0, 0, 5, 5);
  EXPECT_TRUE(near(at(305, 305), kRed)) << show(at(305, 305));
  EXPECT_TRUE(near(at(395, 410), kRed)) << show(at(395, 410));
  // Red here would mean the bar was drawn unrotated, spanning x 400 to 420 and y 400 to 410.
  EXPECT_TRUE(near(at(410, 405), kBlack)) << show(at(410, 405));
  EXPECT_TRUE(near(at(2, 2), kRed)) << show(at(2, 2));
}

TEST(GraphicsStyle, PopStyleRestoresWhatPushStyleSaved) {
  platform::setColor(10, 20, 30, 40);
  platform::fill();
  platform::setLineWidth(1);
  platform::setCircleResolution(20);
  platform::enableAlphaBlending();
  platform::pushStyle();
  // Each setting gets a value different from the saved one, so a field that popStyle missed would
  // keep its new value and fail its check below.
  platform::setColor(200, 100, 50);
  platform::noFill();
  platform::setLineWidth(4);
  platform::setCircleResolution(64);
  platform::disableAlphaBlending();
  EXPECT_FALSE(platform::isFilled());
  platform::popStyle();
  EXPECT_EQ(platform::currentColour(), rgba(10, 20, 30, 40));
  EXPECT_TRUE(platform::isFilled());
  EXPECT_FLOAT_EQ(platform::lineWidth(), 1.0f);
  EXPECT_EQ(platform::circleResolution(), 20);
  // An unmatched pop leaves the style as it is.
  platform::popStyle();
  EXPECT_EQ(platform::currentColour(), rgba(10, 20, 30, 40));
  // No fixture restores the style here, so opaque white is put back for whichever test runs next.
  platform::setColor(255);
}

TEST(GraphicsStyle, SetColorFormsAgree) {
  platform::setColor(77);
  EXPECT_EQ(platform::currentColour(), rgba(77, 77, 77, 255));
  // The separate alpha replaces the colour's own 255.
  platform::setColor(rgba(1, 2, 3), 99);
  EXPECT_EQ(platform::currentColour(), rgba(1, 2, 3, 99));
  // Components are clamped, not wrapped to a byte, which would turn 300 into 44 and -5 into 251.
  platform::setColor(300, -5, 128);
  EXPECT_EQ(platform::currentColour(), rgba(255, 0, 128, 255));
  platform::setColor(255);
}

}  // namespace
