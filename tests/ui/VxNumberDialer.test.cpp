/*
 * Drives number dialers with simulated pointer, key and update events and checks the shown text,
 * the bound float and the events that follow. A dialer shows its value as a sign and a fixed count
 * of digits, and the character under the pointer decides how big a step a drag or an arrow key
 * makes. The float is shared with the test, and in one case with a knob, so a change made
 * elsewhere shows only after the next update event. Settings files and the bar drawn under the
 * chosen digit are covered as well.
 */
#include "ui/VxNumberDialer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/core/Events.h"
#include "platform/core/Input.h"
#include "support/GlTestContext.h"
#include "support/TempDir.h"
#include "tests/ui/UiFixture.h"
#include "ui/VxLabel.h"
#include "ui/VxRotarySlider.h"

using platform::input::keyPressed;
using platform::input::keyReleased;
using platform::input::mouseMoved;
using platform::input::mousePressed;
using platform::input::mouseReleased;
using test::UiFixture;

namespace {

// Raises the update event by hand. Dialers and knobs re-read their bound floats on it, so a test
// that expects one widget to follow another calls this before it looks.
void frameUpdate() {
  platform::NoArgs none;
  platform::events().update.notify(none);
}

class NumberDialerTest : public UiFixture {
 protected:
  VxNumberDialer* addDialer(float minimum, float maximum, float start, int precision,
                            const std::string& name) {
    // A dialer keeps the address of its float. push_back on a deque leaves references to older
    // elements valid, so dialers added earlier still point at live floats; a vector could move
    // them as it grows.
    floats.push_back(start);
    auto* dialer = new VxNumberDialer(minimum, maximum, &floats.back(), precision, name, VX_FONT_MEDIUM);
    canvas->addWidgetDown(dialer);
    return dialer;
  }

  // A point over character `zone` of the shown text: the zones are equal slices of the rectangle.
  static float zoneX(const VxNumberDialer* d, int zone) {
    const VxRectangle* r = d->getRect();
    const float slice = r->getWidth() / static_cast<float>(d->getText().size());
    // Aims at the middle of the slice, so that rounding down to a whole pixel stays within the
    // character. With four characters over a width of 40, zone 2 lies (2 + 0.5) * 10 = 25 from the
    // left edge.
    return std::floor(r->getX(true) + (static_cast<float>(zone) + 0.5f) * slice);
  }

  std::deque<float> floats;  // bound floats, stable in place
};

}  // namespace

TEST_F(NumberDialerTest, TheTemplateSizesTheDialerAndTheTextShowsSignAndZeros) {
  struct Case {
    float minimum, maximum;
    int precision;
    float value;
    const char* templateText;
    const char* text;
  };
  // The limit with the larger magnitude sets the whole digits: -100 to 10 needs three, as in
  // -005.3. With decimals the template is one character longer than the text, five against four
  // for ..000 and +0.2. The plus sign is for values above zero, so 0 reads -0.0.
  const Case cases[] = {
      {1, 100, 0, 20, "+000", "+020"},
      {1, 100, 0, 100, "+000", "+100"},
      {0, 1, 1, 0.15f, "..000", "+0.2"},
      {0, 1, 1, 0, "..000", "-0.0"},
      {-100, 10, 1, -5.26f, "..00000", "-005.3"},
      {0, 1, 2, 0.5f, "..0000", "+0.50"},
      {1, 100, 0, 250, "+000", "+100"},  // limited at construction
  };
  const platform::TrueTypeFont* font = canvas->getFontMedium();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    floats.push_back(c.value);
    auto* dialer = new VxNumberDialer(c.minimum, c.maximum, &floats.back(), c.precision, "DIAL-ND");
    VxLabel* label = dialer->getLabelWidget();
    // Read before the dialer is placed: until then the label carries the template, to be measured
    // with the canvas font, and afterwards it carries the dialer's name.
    EXPECT_EQ(label->getLabel(), c.templateText);
    canvas->addWidgetDown(dialer);

    EXPECT_EQ(dialer->getText(), c.text);
    EXPECT_EQ(label->getLabel(), "DIAL-ND");
    const float p = dialer->getPadding();
    EXPECT_FLOAT_EQ(dialer->getRect()->getWidth(),
                    font->stringWidth(c.templateText) + 2 * label->getPadding() + 3 * p);
    EXPECT_FLOAT_EQ(dialer->getRect()->getHeight(),
                    font->stringHeight("1") + 2 * label->getPadding() + 2 * p);
    // The name sits right of the digits, centred on them.
    EXPECT_FLOAT_EQ(label->getRect()->getX(false), dialer->getRect()->getWidth() + p);
    EXPECT_NEAR(label->getRect()->getY(false) + label->getRect()->getHalfHeight(),
                dialer->getRect()->getHalfHeight(), 1e-4);
  }
}

TEST_F(NumberDialerTest, DraggingChangesTheDigitUnderThePointer) {
  struct Case {
    float minimum, maximum;
    int precision;
    float start;
    int zone;
    float up;  // pixels dragged upwards
    float expected;
    const char* text;
  };
  // Each pixel upwards adds one unit of the pressed digit, so 3 pixels on the tens of 20 give 20 +
  // 3 * 10 = 50. The result is then limited: 3 pixels on the hundreds would reach 320 and stop at
  // 100.
  const Case cases[] = {
      {1, 100, 0, 20, 2, 3, 50, "+050"},    // tens
      {1, 100, 0, 20, 3, 3, 23, "+023"},    // ones
      {1, 100, 0, 20, 1, 3, 100, "+100"},   // hundreds, limited at the maximum
      {1, 100, 0, 20, 0, 1, 100, "+100"},   // the sign steps a thousand
      {1, 100, 0, 20, 2, -3, 1, "+001"},    // down, limited at the minimum
      {0, 1, 1, 0.2f, 2, 3, 0.5f, "+0.5"},  // over the point: tenths
      {0, 1, 1, 0.2f, 3, 2, 0.4f, "+0.4"},  // tenths
      {0, 1, 1, 0.2f, 1, 1, 1, "+1.0"},     // ones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " zone " + std::to_string(c.zone));
    VxNumberDialer* dialer = addDialer(c.minimum, c.maximum, c.start, c.precision, "DIAL-ND");
    const float x = zoneX(dialer, c.zone), y = centreY(dialer);
    // The count of three at the end of the loop holds for one gesture, so events from earlier
    // cases must go.
    seen.clear();
    mousePressed(x, y, 0);
    EXPECT_EQ(dialer->selectedZone, c.zone);
    EXPECT_EQ(dialer->getValue(), c.start);  // a press alone changes nothing
    // The 30 pixels sideways show that only the vertical distance counts.
    mouseMoved(x + 30, y - c.up);            // the zone stays the one pressed
    // Released where the last move ended, so this raises an event but adds nothing more to the
    // value.
    mouseReleased(x + 30, y - c.up, 0);
    EXPECT_NEAR(dialer->getValue(), c.expected, 1e-5);
    EXPECT_EQ(dialer->getText(), c.text);
    EXPECT_EQ(seen.size(), 3u);  // press, drag, release
    // Taking the dialer away and resetting the placer lets the next case use the same name and the
    // same spot.
    canvas->removeWidget(dialer);
    canvas->resetPlacer();
  }
}

TEST_F(NumberDialerTest, ArrowKeysStepTheSelectedDigitOnlyWhileHovered) {
  VxNumberDialer* dialer = addDialer(1, 100, 20, 0, "DIAL-ND");
  const float y = centreY(dialer);
  // Hovering is enough to choose the digit, here the tens; no button is needed.
  mouseMoved(zoneX(dialer, 2), y);
  ASSERT_EQ(dialer->getState(), VX_STATE_OVER);
  EXPECT_TRUE(dialer->getLabelWidget()->getDrawFillHighLight());
  struct Step {
    int key;
    float expected;
  };
  // Up and right add ten, down and left take ten away. The last step would go from 10 to 0 and
  // stops at the minimum of 1.
  const Step steps[] = {{platform::input::kKeyUp, 30},   {platform::input::kKeyRight, 40},
                        {platform::input::kKeyDown, 30}, {platform::input::kKeyLeft, 20},
                        {platform::input::kKeyLeft, 10}, {platform::input::kKeyLeft, 1}};
  for (const Step& s : steps) {
    keyPressed(s.key);
    keyReleased(s.key);
    EXPECT_EQ(dialer->getValue(), s.expected);
  }
  EXPECT_EQ(dialer->getText(), "+001");
  // Six keys give six events, the limited last step included.
  EXPECT_EQ(seen.size(), 6u);

  mouseMoved(zoneX(dialer, 3), y);
  keyPressed(platform::input::kKeyUp);
  EXPECT_EQ(dialer->getValue(), 2.0f);

  mouseMoved(1200, 700);  // away, still over the panel (moves off it reach no widget)
  keyPressed(platform::input::kKeyUp);
  // A pressed dialer is no longer merely hovered, so the next key is ignored. Press and release
  // share one point, which keeps the drag at zero pixels.
  mousePressed(zoneX(dialer, 3), y, 0);  // held down
  keyPressed(platform::input::kKeyUp);
  mouseReleased(zoneX(dialer, 3), y, 0);
  EXPECT_EQ(dialer->getValue(), 2.0f);
}

TEST_F(NumberDialerTest, AKnobAndADialerOnOneFloatFollowEachOtherFromTheNextUpdate) {
  float speed = 0.15f;
  auto* knob = new VxRotarySlider(30, 0, 1, &speed, "SPEED-RS", VX_FONT_SMALL);
  auto* dialer = new VxNumberDialer(0, 1, &speed, 1, "SPEED-ND", VX_FONT_MEDIUM);
  canvas->addWidgetDown(knob);
  canvas->addWidgetDown(dialer);
  EXPECT_EQ(dialer->getText(), "+0.2");

  click(centreX(knob) + 5, centreY(knob) - 5);  // upper right: 0.625
  EXPECT_NEAR(speed, 0.625f, 1e-6);
  EXPECT_EQ(dialer->getText(), "+0.2");  // not before the next update
  frameUpdate();
  EXPECT_EQ(dialer->getText(), "+0.6");

  const float x = zoneX(dialer, 3), y = centreY(dialer);
  mousePressed(x, y, 0);
  mouseMoved(x, y - 3);
  mouseReleased(x, y - 3, 0);
  // The drag adds to the float itself and not to the rounded text: 0.625 + 3 * 0.1 = 0.925, where
  // the shown 0.6 would have led to 0.9.
  EXPECT_NEAR(speed, 0.925f, 1e-6);
  EXPECT_NEAR(knob->position, 0.625f, 1e-6);
  frameUpdate();
  EXPECT_NEAR(knob->position, 0.925f, 1e-6);
  EXPECT_EQ(knob->getLabelWidget()->getLabel(), "SPEED-RS: 0.93");
}

TEST_F(NumberDialerTest, SettingsRoundTripThroughAFile) {
  test::TempDir dir;
  float size = 20.0f, speed = 0.15f;
  canvas->addWidgetDown(new VxRotarySlider(30, 1, 100, &size, "TURNTABLESIZE-RS"));
  canvas->addWidgetDown(new VxNumberDialer(0, 1, &speed, 1, "SPEED-ND"));
  ASSERT_TRUE(canvas->saveSettings(dir.file("panel.xml")));
  // Both floats are moved away from the saved values, so that finding 20 and 0.15 again proves the
  // load wrote them.
  size = 70.0f;
  speed = 0.9f;
  // Written by hand with 7.5 above the dialer's range of 0 to 1 and -3 below the knob's range of 1
  // to 100, so loading has to limit both.
  dir.write("bad.xml",
            "<Widget><Kind>8</Kind><Name>SPEED-ND</Name><Value>7.5</Value></Widget>"
            "<Widget><Kind>21</Kind><Name>TURNTABLESIZE-RS</Name><Value>-3</Value></Widget>");

  ASSERT_TRUE(canvas->loadSettings(dir.file("panel.xml")));
  EXPECT_NEAR(size, 20.0f, 1e-4);
  EXPECT_FLOAT_EQ(speed, 0.15f);
  EXPECT_EQ(seen.size(), 2u);  // raised by the canvas, one each

  ASSERT_TRUE(canvas->loadSettings(dir.file("bad.xml")));  // values out of range are limited
  EXPECT_FLOAT_EQ(speed, 1.0f);
  EXPECT_FLOAT_EQ(size, 1.0f);
}

namespace {

class NumberDialerDrawTest : public NumberDialerTest {
 protected:
  void SetUp() override {
    // The display is checked first, so that a machine without one skips the test where the context
    // check could fail it. The context is a member and is already built when SetUp runs.
    if (test::GlTestContext::noDisplay()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(gl.ok()) << gl.problem();
    NumberDialerTest::SetUp();
    // Without the canvas background the pixels around the widgets keep the black that frame()
    // clears to.
    canvas->setDrawBack(false);
  }

  void frame() {
    gl.beginFrame(test::rgba(0, 0, 0));
    platform::NoArgs none;
    platform::events().draw.notify(none);
  }

  test::GlTestContext gl{1280, 800};
};

}  // namespace

TEST_F(NumberDialerDrawTest, TheBarMarksTheDigitUnderThePointer) {
  VxNumberDialer* dialer = addDialer(1, 100, 20, 0, "DIAL-ND");
  dialer->setColorFillHighlight(test::rgba(0, 255, 0));
  const VxLabel* label = dialer->getLabelWidget();
  const float cw = label->getStringWidth("_");
  const float x0 = dialer->getRect()->getX(true) + dialer->getPadding();
  // The name is centred on the digits, so its lower edge tells where the band with the bar begins.
  const int top = static_cast<int>(label->getRect()->getY(true) + label->getRect()->getHeight()) + 1;

  // Green pixels in the band below the digits' baseline, as (first column, last column).
  auto barColumns = [&]() {
    // Both stay at -1 when no green pixel turns up, and the check before the first hover relies on
    // that.
    int first = -1, last = -1;
    const int left = static_cast<int>(x0) - 2, width = static_cast<int>(cw * 5);
    const auto bytes = gl.region(left, top, width, 2);
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < width; ++col) {
        // The bytes come row after row, four to a pixel, with red at offset 0 and green at offset
        // 1.
        const std::size_t i = static_cast<std::size_t>((row * width + col) * 4);
        if (bytes[i + 1] > 150 && bytes[i] < 80) {
          if (first < 0 || left + col < first) first = left + col;
          last = std::max(last, left + col);
        }
      }
    return std::make_pair(first, last);
  };

  frame();
  EXPECT_EQ(barColumns().first, -1);  // no bar until the pointer is over it

  for (int zone : {2, 0}) {
    SCOPED_TRACE(zone);
    mouseMoved(zoneX(dialer, zone), centreY(dialer));
    frame();
    const auto bar = barColumns();
    EXPECT_NEAR(bar.first, x0 + zone * cw, 1.5);
    // The last column is inclusive, hence the minus 1: the bar for zone 2 ends just before x0 + 3
    // * cw.
    EXPECT_NEAR(bar.second, x0 + (zone + 1) * cw - 1, 1.5);
  }
}
