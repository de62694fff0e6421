/*
 * Checks how a label arrives at its text and size: cut from the end to fit a given width, measured
 * with the canvas font when no width is given, or hidden as a caption so that its owner takes up
 * less room. The fonts come from the canvas, so a label is measured only once it has been placed.
 */
#include "ui/VxLabel.h"

#include <gtest/gtest.h>

#include "platform/window/TrueTypeFont.h"
#include "tests/ui/UiFixture.h"
#include "ui/VxImage.h"
#include "ui/VxSpacer.h"

using test::UiFixture;

using LabelTest = UiFixture;

TEST_F(LabelTest, FixedWidthTextIsShortenedFromTheEndUntilItFits) {
  const std::string full = "SATURATION OUT AND MORE";
  auto* label = new VxLabel(60, "SPEED-L", full, VX_FONT_SMALL, 11);
  canvas->addWidgetDown(label);
  const platform::TrueTypeFont* font = canvas->getFontSmall();
  // A label 60 wide leaves 52 for its text, 8 less than its own width.
  ASSERT_GT(font->stringWidth(full), 52.0f) << "the text must be too wide for the test to mean anything";
  const std::string& shown = label->getLabel();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(full.compare(0, shown.size(), shown), 0) << shown;  // a prefix of the original
  EXPECT_LE(font->stringWidth(shown), 52.0f);
  // One more character would not fit, so no more was cut than necessary.
  EXPECT_GT(font->stringWidth(full.substr(0, shown.size() + 1)), 52.0f);
  EXPECT_EQ(label->getRect()->getWidth(), 60.0f);
  EXPECT_EQ(label->getRect()->getHeight(), 11.0f);  // a given height is kept

  // No room at all: the text empties and the shortening stops; a zero height takes that of "1".
  auto* narrow = new VxLabel(4, "NARROW", VX_FONT_SMALL);
  canvas->addWidgetDown(narrow);
  EXPECT_EQ(narrow->getLabel(), "");
  // The height taken from the font is cut to a whole number here, while the auto-sized label in
  // the next test keeps the fraction.
  EXPECT_EQ(narrow->getRect()->getHeight(), static_cast<float>(static_cast<int>(font->stringHeight("1"))));
}

TEST_F(LabelTest, AutoSizedLabelTakesItsTextSizeFromTheCanvasFont) {
  auto* large = new VxLabel("INTERACTION MODES", VX_FONT_LARGE);
  auto* small = new VxLabel("INTERACTION MODES", VX_FONT_SMALL);
  EXPECT_EQ(large->getRect()->getWidth(), 0.0f);  // no size before it has a font
  canvas->addWidgetDown(large);
  canvas->addWidgetDown(small);
  EXPECT_EQ(large->getRect()->getWidth(), canvas->getFontLarge()->stringWidth("INTERACTION MODES"));
  EXPECT_EQ(large->getRect()->getHeight(), canvas->getFontLarge()->stringHeight("1"));
  EXPECT_GT(large->getRect()->getWidth(), small->getRect()->getWidth());

  // A new text is measured again at once, without placing the label a second time.
  large->setLabel("IM");
  EXPECT_EQ(large->getRect()->getWidth(), canvas->getFontLarge()->stringWidth("IM"));
  large->focus();
  EXPECT_FALSE(large->getDrawFill());
  EXPECT_TRUE(large->getDrawFillHighLight());
  large->unfocus();
  EXPECT_TRUE(large->getDrawFill());
}

TEST_F(LabelTest, HidingACaptionShrinksItsOwnersPaddedRectangle) {
  auto* image = new VxImage(40, 30, nullptr, "BLANK-L");
  canvas->addWidgetDown(image);
  VxLabel* caption = image->getLabelWidget();
  EXPECT_EQ(caption->getRect()->getY(false), 30.0f + 4);  // two paddings below the picture
  EXPECT_FLOAT_EQ(image->getPaddingRect()->getHeight(), 34 + caption->getRect()->getHeight() + 4);
  VxWidget* below = canvas->addWidgetDown(new VxSpacer(10, 10));
  const float yWithCaption = below->getRect()->getY(false);

  caption->setVisible(false);
  // 34 is the picture's height of 30 plus a padding of 2 above and below.
  EXPECT_EQ(image->getPaddingRect()->getHeight(), 34.0f);
  VxWidget* next = canvas->addWidgetSouthOf(new VxSpacer(10, 10), "BLANK-L");
  // The picture runs from 4 to 34; its lower padding of 2 and a gap of 4 put the next widget at
  // 40.
  EXPECT_EQ(next->getRect()->getY(false), 4.0f + 30 + 2 + 4);
  EXPECT_GT(yWithCaption, next->getRect()->getY(false));
}
