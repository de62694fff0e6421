// Drawing through the canvas into a real GL context, with pixels read back.
#include <gtest/gtest.h>

#include "platform/core/Events.h"
#include "platform/core/Input.h"
#include "support/GlTestContext.h"
#include "tests/ui/UiFixture.h"
#include "ui/VxButton.h"
#include "ui/VxLabel.h"
#include "ui/VxSpacer.h"
#include "ui/VxToggle.h"

using test::GlTestContext;
using test::rgba;
using test::SeenEvent;
using test::UiFixture;

namespace {

// The context outlives the canvas: the fixture's TearDown deletes the canvas before members go.
class DrawTest : public UiFixture {
 protected:
  void SetUp() override {
    if (GlTestContext::noDisplay()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(gl.ok()) << gl.problem();
    UiFixture::SetUp();
    canvas->setDrawBack(false);
  }

  void frame() {
    gl.beginFrame(rgba(0, 0, 0));
    platform::NoArgs none;
    platform::events().draw.notify(none);
  }

  platform::Colour at(float x, float y) const { return gl.pixel(static_cast<int>(x), static_cast<int>(y)); }

  // The canvas gives every widget its own colours when adding it, so the colour is set afterwards.
  VxSpacer* addBlock(const platform::Colour& colour) {
    auto* s = new VxSpacer(50, 50);
    canvas->addWidgetDown(s);
    s->setColorFill(colour);
    return s;
  }

  GlTestContext gl{1280, 800};
};

}  // namespace

TEST_F(DrawTest, TogglesAndButtonsShowTheirValueAsTheyAreOperated) {
  auto* toggle = new VxToggle("MOUSE", false, 40, 40);
  auto* button = new VxButton("MIDI PANIC", false, 40, 40);
  canvas->addWidgetDown(toggle);
  canvas->addWidgetDown(button);
  const float tx = centreX(toggle), ty = centreY(toggle);
  const float bx = centreX(button), by = centreY(button);

  frame();
  EXPECT_LT(at(tx, ty).r, 30);
  EXPECT_LT(at(bx, by).r, 30);
  // The caption's text sits on the bottom edge of its rectangle, so its glyphs fall inside it.
  const VxRectangle* caption = toggle->getLabelWidget()->getRect();
  const std::vector<std::uint8_t> text =
      gl.region(static_cast<int>(caption->getX(true)), static_cast<int>(caption->getY(true)),
                static_cast<int>(caption->getWidth()), static_cast<int>(caption->getHeight()));
  int lit = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) lit += text[i] > 100 ? 1 : 0;
  EXPECT_GT(lit, 20);

  click(tx, ty);
  platform::input::mousePressed(bx, by, 0);  // the button shows its value while held
  frame();
  EXPECT_GT(at(tx, ty).r, 150);
  EXPECT_GT(at(bx, by).r, 150);

  platform::input::mouseReleased(bx, by, 0);
  frame();
  EXPECT_GT(at(tx, ty).r, 150);
  EXPECT_LT(at(bx, by).r, 30);
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"MOUSE", true}, {"MIDI PANIC", true}, {"MIDI PANIC", false}}));
}

TEST_F(DrawTest, BorderWidgetsAreLeftOutAndEarlierWidgetsPaintOverLaterOnes) {
  addBlock(rgba(0, 255, 0));  // at (4, 4)
  VxSpacer* second = addBlock(rgba(0, 0, 255));
  VxSpacer* touching = addBlock(rgba(255, 0, 0));
  second->getRect()->set(30, 30, 50, 50);           // overlaps the lower right of `first`
  touching->getRect()->set(445 - 50, 200, 50, 50);  // its right edge lies on the canvas border

  frame();
  const float cx = canvas->getRect()->getX(true), cy = canvas->getRect()->getY(true);
  EXPECT_EQ(at(cx + 40, cy + 40), rgba(0, 255, 0));  // overlap: the earlier widget is on top
  EXPECT_EQ(at(cx + 70, cy + 70), rgba(0, 0, 255));
  EXPECT_EQ(at(cx + 420, cy + 225), rgba(0, 0, 0));

  touching->getRect()->setX(445 - 51);
  frame();
  EXPECT_EQ(at(cx + 420, cy + 225), rgba(255, 0, 0));

  canvas->setVisible(false);
  frame();
  EXPECT_EQ(at(cx + 40, cy + 40), rgba(0, 0, 0));
}
