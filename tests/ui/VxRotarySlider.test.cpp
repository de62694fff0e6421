/*
 * Turns knobs with simulated pointer and key events and checks the bound float, the position from
 * 0 to 1 and the caption. A press or drag maps the pointer's angle around the centre to the range,
 * clockwise from the bottom, while an arrow key steps by a tenth of the range. The knob takes over
 * outside changes of its float on the update event, so tests that write the float raise that event
 * before they go on. The drawing test looks at pixels to see how far the arc is filled.
 */
#include "ui/VxRotarySlider.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "platform/core/Events.h"
#include "platform/core/Input.h"
#include "platform/window/Window.h"
#include "support/GlTestContext.h"
#include "tests/ui/UiFixture.h"
#include "ui/VxLabel.h"

using platform::input::keyPressed;
using platform::input::mouseMoved;
using platform::input::mousePressed;
using platform::input::mouseReleased;
using test::GlTestContext;
using test::rgba;
using test::UiFixture;

namespace {

// Raises the update event, on which a knob takes its position and caption from the bound float
// again.
void frameUpdate() {
  platform::NoArgs none;
  platform::events().update.notify(none);
}

class RotarySliderTest : public UiFixture {
 protected:
  // The knob writes through the pointer it is given, so the caller's float must live for as long
  // as events can reach the knob.
  VxRotarySlider* addKnob(float w, float minimum, float maximum, float* value, const std::string& name) {
    auto* knob = new VxRotarySlider(w, minimum, maximum, value, name, VX_FONT_SMALL);
    canvas->addWidgetDown(knob);
    return knob;
  }
};

}  // namespace

TEST_F(RotarySliderTest, StartsFromTheBoundFloat) {
  float size = 20.0f;
  float speed = 0.15f;
  VxRotarySlider* knob = addKnob(30, 1, 100, &size, "TURNTABLESIZE-RS");
  VxRotarySlider* speedKnob = addKnob(30, 0, 1, &speed, "SPEED-RS");
  // The position is the share of the range: (20 - 1) / (100 - 1), about 0.19. The key step below
  // is a tenth of the same 99.
  EXPECT_NEAR(knob->position, 19.0f / 99.0f, 1e-6);
  EXPECT_FLOAT_EQ(knob->keyStep, 9.9f);
  EXPECT_EQ(knob->getLabelWidget()->getLabel(), "TURNTABLESIZE-RS: 20.00");
  EXPECT_EQ(speedKnob->getLabelWidget()->getLabel(), "SPEED-RS: 0.15");
  // The caption sits below the knob, inside the padded rectangle the placer uses.
  EXPECT_GT(knob->getLabelWidget()->getRect()->getY(false), 30.0f);
  EXPECT_GT(knob->getPaddingRect()->getHeight(), 30.0f + knob->getLabelWidget()->getRect()->getHeight());
  EXPECT_EQ(knob->getKind(), VX_WIDGET_ROTARYSLIDER);
  EXPECT_TRUE(knob->hasState());
  EXPECT_TRUE(knob->isDraggable());
}

TEST_F(RotarySliderTest, PressSetsTheValueFromThePointerAngle) {
  float value = 20.0f;
  VxRotarySlider* knob = addKnob(40, 1, 100, &value, "KNOB-RS");
  const float cx = centreX(knob), cy = centreY(knob);
  struct Case {
    const char* where;
    float dx, dy, expected;
  };
  // Left is a quarter turn from the bottom, so the value is 1 + 0.25 * 99 = 25.75. The last case
  // presses about 4 pixels from the centre, in the hole of the ring, and still counts: the
  // distance plays no part in the value.
  const Case cases[] = {
      {"left", -10, 0, 1 + 0.25f * 99},          {"above", 0, -10, 1 + 0.5f * 99},
      {"right", 10, 0, 1 + 0.75f * 99},          {"lower left", -10, 10, 1 + 0.125f * 99},
      {"upper right", 10, -10, 1 + 0.625f * 99}, {"upper left, near", -3, -3, 1 + 0.375f * 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    seen.clear();
    mousePressed(cx + c.dx, cy + c.dy, 0);
    EXPECT_NEAR(value, c.expected, 1e-4);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(knob->getDrawFillHighLight());
    mouseReleased(cx + c.dx, cy + c.dy, 0);
    EXPECT_NEAR(value, c.expected, 1e-4);
    EXPECT_EQ(knob->getState(), VX_STATE_OVER);
  }
  // A press beside the knob leaves it alone.
  seen.clear();
  // The knob reaches 20 to either side of its centre, so 25 is 5 pixels outside it.
  mousePressed(cx + 25, cy, 0);
  mouseReleased(cx + 25, cy, 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_NEAR(value, 1 + 0.375f * 99, 1e-4);
}

TEST_F(RotarySliderTest, DragKeepsTurningOutsideTheKnobAndOutsideThePanel) {
  float value = 0.0f;
  VxRotarySlider* knob = addKnob(30, 0, 1, &value, "KNOB-RS");
  const float cx = centreX(knob), cy = centreY(knob);
  mousePressed(cx, cy - 5, 0);
  EXPECT_NEAR(value, 0.5f, 1e-6);
  mouseMoved(cx - 300, cy);  // far left, off the canvas
  EXPECT_NEAR(value, 0.25f, 1e-6);
  EXPECT_EQ(knob->getState(), VX_STATE_DOWN);
  // The release sets the value too, from the angle where it happens: 0.75 on the right, however
  // far away.
  mouseReleased(cx + 300, cy, 0);
  EXPECT_NEAR(value, 0.75f, 1e-6);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(knob->getLabelWidget()->getLabel(), "KNOB-RS: 0.75");
  // Only drags that began with a press on the knob turn it.
  mouseMoved(cx, cy + 100);
  mousePressed(cx, cy + 100, 0);
  mouseMoved(cx, cy - 200);
  mouseReleased(cx, cy - 200, 0);
  EXPECT_NEAR(value, 0.75f, 1e-6);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(RotarySliderTest, TriggerFlagsChooseWhichPointerActionsTurnTheKnob) {
  float value = 0.0f;
  VxRotarySlider* knob = addKnob(30, 0, 1, &value, "KNOB-RS");
  // Press and drag now pass without a change or an event, and the release alone sets the value
  // from its own angle.
  knob->setTriggerFlags(VX_TRIGGER_ON_RELEASE);
  const float cx = centreX(knob), cy = centreY(knob);
  mousePressed(cx - 5, cy, 0);
  mouseMoved(cx, cy - 5);
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(seen.empty());
  mouseReleased(cx + 5, cy, 0);
  EXPECT_NEAR(value, 0.75f, 1e-6);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(RotarySliderTest, ArrowKeysStepByATenthOfTheRangeOnlyWhileHovered) {
  float value = 0.0f;
  VxRotarySlider* knob = addKnob(30, 1, 100, &value, "KNOB-RS");
  const float cx = centreX(knob), cy = centreY(knob);
  struct Case {
    float start;
    int key;
    float expected;
  };
  // The step is 0.1 * (100 - 1) = 9.9, which takes 20 to 29.9 or 10.1. From 5 a step down would go
  // below the range and stops at 1. A key that is not an arrow changes nothing and raises no
  // event.
  const Case cases[] = {
      {95, platform::input::kKeyRight, 100},  // limited, not 104.9
      {20, platform::input::kKeyUp, 29.9f},  {20, platform::input::kKeyLeft, 10.1f},
      {5, platform::input::kKeyDown, 1},     {20, 'a', 20},
  };
  // Keys reach the knob only in its hover state, so the pointer has to rest there before the first
  // case.
  mouseMoved(cx + 1, cy + 1);
  ASSERT_EQ(knob->getState(), VX_STATE_OVER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    value = c.start;
    frameUpdate();  // the knob re-reads the float
    seen.clear();
    keyPressed(c.key);
    platform::input::keyReleased(c.key);
    EXPECT_NEAR(value, c.expected, 1e-4);
    EXPECT_EQ(seen.size(), c.key == 'a' ? 0u : 1u);
  }

  value = 20;
  frameUpdate();
  mouseMoved(1200, 700);  // away, still over the panel (moves off it reach no widget)
  keyPressed(platform::input::kKeyRight);
  platform::input::keyReleased(platform::input::kKeyRight);
  EXPECT_EQ(value, 20.0f);
  mousePressed(cx + 1, cy, 0);  // held down: not resting over it
  // The press has just turned the knob, so the value to compare with is read after it and not
  // before.
  const float held = value;
  keyPressed(platform::input::kKeyRight);
  EXPECT_EQ(value, held);
  mouseReleased(cx + 1, cy, 0);
}

// The window reports a key held down as repeats, at the desktop's rate: each one steps the knob.
TEST_F(RotarySliderTest, HoldingAnArrowKeyOverTheKnobKeepsSteppingIt) {
  float value = 20.0f;
  VxRotarySlider* knob = addKnob(30, 1, 100, &value, "KNOB-RS");
  frameUpdate();
  mouseMoved(centreX(knob) + 1, centreY(knob) + 1);
  ASSERT_EQ(knob->getState(), VX_STATE_OVER);
  platform::windowKeyCallback(nullptr, GLFW_KEY_RIGHT, 0, GLFW_PRESS, 0);
  for (int i = 0; i < 3; ++i) platform::windowKeyCallback(nullptr, GLFW_KEY_RIGHT, 0, GLFW_REPEAT, 0);
  platform::windowKeyCallback(nullptr, GLFW_KEY_RIGHT, 0, GLFW_RELEASE, 0);
  // One press and three repeats make four steps: 20 + 4 * 9.9 = 59.6. The release adds none.
  EXPECT_NEAR(value, 20.0f + 4 * 9.9f, 1e-3);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_FALSE(platform::input::anyKeyPressed());
}

TEST_F(RotarySliderTest, UpdateFollowsTheFloatAndTheFillGoesOffAtZero) {
  float value = 0.0f;
  VxRotarySlider* knob = addKnob(30, 0, 1, &value, "KNOB-RS");
  EXPECT_TRUE(knob->getDrawFill());
  mouseMoved(1200, 700);  // the first event that reaches it switches the empty arc off
  EXPECT_FALSE(knob->getDrawFill());
  value = 2.0f;  // beyond the range: the knob stops at its end, the caption tells the float
  frameUpdate();
  EXPECT_EQ(knob->position, 1.0f);
  EXPECT_EQ(knob->getLabelWidget()->getLabel(), "KNOB-RS: 2.00");
  // One pixel further gives the knob another event, after which the fill is on again because the
  // position is no longer zero.
  mouseMoved(1201, 700);
  EXPECT_TRUE(knob->getDrawFill());
}

TEST_F(RotarySliderTest, IsHitOnlyOnTheRing) {
  float value = 0.0f;
  VxRotarySlider* knob = addKnob(40, 0, 1, &value, "KNOB-RS");
  const float cx = centreX(knob), cy = centreY(knob);
  EXPECT_FALSE(knob->isHit(cx, cy));
  EXPECT_FALSE(knob->isHit(cx + 9, cy));  // inside the inner radius 10
  // The ring lies between a quarter and a half of the width, here 10 to 20 from the centre, so 15
  // hits it.
  EXPECT_TRUE(knob->isHit(cx + 15, cy));
  // 19 across and 19 down is about 27 from the centre, beyond the outer radius of 20 although
  // still in the square.
  EXPECT_FALSE(knob->isHit(cx + 19, cy + 19));  // a corner of the square
  knob->setVisible(false);
  EXPECT_FALSE(knob->isHit(cx + 15, cy));
}

TEST(RotarySliderOwnFloat, ANullBindingGivesTheKnobAFloatOfItsOwn) {
  VxRotarySlider knob(30, 0, 1, nullptr, "OWN-RS");
  EXPECT_FALSE(knob.boundExternally);
  EXPECT_EQ(knob.getValue(), 0.0f);
  knob.input(15, 0);  // above the centre of the unplaced knob
  // An unplaced knob 30 wide has its centre at 15, 15, so the point 15, 0 is half a turn from the
  // bottom.
  EXPECT_NEAR(knob.getValue(), 0.5f, 1e-6);
}

namespace {

class RotarySliderDrawTest : public RotarySliderTest {
 protected:
  void SetUp() override {
    // Skipping comes before the context check, so that a missing display does not count as a
    // failure.
    if (GlTestContext::noDisplay()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(gl.ok()) << gl.problem();
    RotarySliderTest::SetUp();
    canvas->setDrawBack(false);
  }

  void frame() {
    // Update goes before draw, so that a float the test has just written is already in the
    // position when the arc is painted.
    frameUpdate();
    gl.beginFrame(rgba(0, 0, 0));
    platform::NoArgs none;
    platform::events().draw.notify(none);
  }

  bool red(float x, float y) const {
    const platform::Colour c = gl.pixel(static_cast<int>(x), static_cast<int>(y));
    // Strong red with little green: this accepts the slightly darker pixels of smoothed edges and
    // leaves out grey and white.
    return c.r > 150 && c.g < 80;
  }

  int redPixels(const VxWidget* w) const {
    const VxRectangle* r = w->getRect();
    // Reads the knob's own rectangle only, so the caption below it adds nothing to the count.
    const auto bytes = gl.region(static_cast<int>(r->getX(true)), static_cast<int>(r->getY(true)),
                                 static_cast<int>(r->getWidth()), static_cast<int>(r->getHeight()));
    int n = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) n += (bytes[i] > 150 && bytes[i + 1] < 80) ? 1 : 0;
    return n;
  }

  GlTestContext gl{1280, 800};
};

}  // namespace

TEST_F(RotarySliderDrawTest, TheArcFillsClockwiseFromTheBottom) {
  float value = 0.3f;
  VxRotarySlider* knob = addKnob(60, 0, 1, &value, "KNOB-RS");
  knob->setDrawBack(false);
  knob->setColorFill(rgba(255, 0, 0));
  const float cx = centreX(knob), cy = centreY(knob);
  // Halfway between the inner radius of 0.25 and the outer radius of 0.5 times the width, which is
  // 22.5 here.
  const float r = 0.375f * 60;  // middle of the ring
  // The same radius split equally into x and y, for a point at 45 degrees.
  const float d = r * 0.7071f;

  frame();
  const int low = redPixels(knob);
  // 0.3 of a turn is 108 degrees from the bottom, which covers the left at 90 but not the top at
  // 180.
  EXPECT_TRUE(red(cx - r, cy + 2));  // left: a quarter turn from the bottom
  EXPECT_FALSE(red(cx, cy - r));     // top
  EXPECT_FALSE(red(cx + r, cy));     // right
  EXPECT_FALSE(red(cx, cy));         // the hole

  value = 0.8f;
  frame();
  const int high = redPixels(knob);
  EXPECT_TRUE(red(cx, cy - r));
  EXPECT_TRUE(red(cx + r, cy + 2));
  // 0.8 of a turn is 288 degrees, short of the lower right at 315.
  EXPECT_FALSE(red(cx + d, cy + d));  // the last eighth, before the bottom
  // 0.8 against 0.3 is about 2.7 times the area, so double leaves room for uneven edges.
  EXPECT_GT(high, low * 2);
}
