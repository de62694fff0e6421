/*
 * Drives buttons and toggles through the global mouse and key functions, then checks their state,
 * value and the events recorded by the fixture's listener. A button is true while held and reports
 * both ends of the press, whereas a toggle flips once per completed click. Input takes absolute
 * coordinates, so a widget has to be placed on the canvas before its centre is read. Widgets are
 * allocated with new and handed to the canvas, which deletes them when the fixture is torn down.
 */
#include "ui/VxButton.h"

#include <gtest/gtest.h>

#include "platform/core/Input.h"
#include "tests/ui/UiFixture.h"
#include "ui/VxLabel.h"
#include "ui/VxToggle.h"

using platform::input::mouseMoved;
using platform::input::mousePressed;
using platform::input::mouseReleased;
using test::SeenEvent;
using test::UiFixture;

using ButtonTest = UiFixture;

TEST_F(ButtonTest, ClickInsideRaisesPressAndReleaseEvents) {
  auto* button = new VxButton("MIDI PANIC", false, 15, 15);
  canvas->addWidgetDown(button);
  const float x = centreX(button), y = centreY(button);
  mouseMoved(x, y);
  EXPECT_EQ(button->getState(), VX_STATE_OVER);
  EXPECT_TRUE(button->getLabelWidget()->getDrawFillHighLight());  // the caption is focused
  mousePressed(x, y, 0);
  EXPECT_EQ(button->getState(), VX_STATE_DOWN);
  EXPECT_TRUE(button->getDrawFill());
  mouseReleased(x, y, 0);
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"MIDI PANIC", true}, {"MIDI PANIC", false}}));
  // The pointer has not moved since the press, so the button falls back to the over state and not
  // to normal.
  EXPECT_EQ(button->getState(), VX_STATE_OVER);
  EXPECT_FALSE(button->getValue());
  EXPECT_FALSE(button->getDrawFill());
}

// Leaving the button raises its false event without waiting for the mouse release. The later
// release finds no press to end, so the count stays at two.
TEST_F(ButtonTest, DraggingOffEndsThePressAtOnce) {
  auto* button = new VxButton("B", false, 15, 15);
  canvas->addWidgetDown(button);
  mousePressed(centreX(button), centreY(button), 0);
  mouseMoved(centreX(button) + 1, centreY(button));  // still on it
  EXPECT_EQ(seen.size(), 1u);
  mouseMoved(10, 10);  // off the button and off the canvas
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"B", true}, {"B", false}}));
  EXPECT_EQ(button->getState(), VX_STATE_NORMAL);
  mouseReleased(10, 10, 0);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(button->getValue());
}

// With only the release flag set, the button's press goes unreported and its release gives the
// single event B false. The toggle has no flags at all and still reports its flip, so the flags
// must not be relied on to silence a toggle.
TEST_F(ButtonTest, TriggerFlagsGateButtonEventsButNotTheToggleRelease) {
  auto* button = new VxButton("B", false, 15, 15);
  auto* toggle = new VxToggle("T", false, 15, 15);
  canvas->addWidgetDown(button);
  canvas->addWidgetDown(toggle);
  button->setTriggerFlags(VX_TRIGGER_ON_RELEASE);
  toggle->setTriggerFlags(0);
  click(centreX(button), centreY(button));
  click(centreX(toggle), centreY(toggle));
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"B", false}, {"T", true}}));
}

TEST_F(ButtonTest, ToggleFlipsOncePerCompletedClickOnSquareOrCaption) {
  auto* toggle = new VxToggle("MOUSE", false, 23, 23);
  canvas->addWidgetDown(toggle);
  const VxRectangle* caption = toggle->getLabelWidget()->getRect();
  const float captionX = caption->getX(true) + caption->getHalfWidth();
  const float captionY = caption->getY(true) + caption->getHalfHeight();
  // Guards the caption click below: if the caption's centre fell on the square, that click would
  // prove nothing about the caption.
  ASSERT_GT(captionX, toggle->getRect()->getX(true) + 23);  // right of the square

  mousePressed(centreX(toggle), centreY(toggle), 0);
  EXPECT_TRUE(seen.empty());  // nothing happens on press
  EXPECT_EQ(toggle->getState(), VX_STATE_DOWN);
  mouseReleased(centreX(toggle), centreY(toggle), 0);
  EXPECT_TRUE(toggle->getValue());
  EXPECT_EQ(toggle->getState(), VX_STATE_OVER);

  click(captionX, captionY);
  EXPECT_FALSE(toggle->getValue());
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"MOUSE", true}, {"MOUSE", false}}));

  // With the caption hidden, the same point misses.
  toggle->setLabelVisible(false);
  click(captionX, captionY);
  EXPECT_FALSE(toggle->getValue());
  EXPECT_EQ(seen.size(), 2u);

  // A press on the square's left edge is outside.
  click(toggle->getRect()->getX(true), centreY(toggle));
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ButtonTest, ToggleReleasedOutsideChangesNothing) {
  // The toggle starts out true, so an unwanted flip would show as false.
  auto* toggle = new VxToggle("T", true, 23, 23);
  canvas->addWidgetDown(toggle);
  mousePressed(centreX(toggle), centreY(toggle), 0);
  // This point is off the toggle but still inside the canvas, which spans x 820 to 1265 and y 50
  // to 850.
  mouseMoved(1000, 700);
  EXPECT_EQ(toggle->getState(), VX_STATE_DOWN);  // a drag keeps it down wherever the pointer is
  mouseReleased(1000, 700, 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(toggle->getValue());
  EXPECT_EQ(toggle->getState(), VX_STATE_NORMAL);
  // The release ended the press: a later release over it does nothing either.
  mouseReleased(centreX(toggle), centreY(toggle), 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ButtonTest, BoundKeysOperateButtonsAndToggles) {
  auto* button = new VxButton("B", false, 15, 15);
  auto* toggle = new VxToggle("T", false, 15, 15);
  canvas->addWidgetDown(button);
  canvas->addWidgetDown(toggle);
  button->bindToKey('b');
  toggle->bindToKey('t');
  platform::input::keyPressed('x');
  EXPECT_TRUE(seen.empty());

  platform::input::keyPressed('b');
  platform::input::keyPressed('b');  // held: no second press
  EXPECT_TRUE(button->getValue());
  platform::input::keyReleased('b');
  EXPECT_FALSE(button->getValue());

  // By key the toggle flips on the press, unlike with the mouse: press, release, press gives T
  // true and then T false, although the second press is never released before the check.
  platform::input::keyPressed('t');
  platform::input::keyReleased('t');
  platform::input::keyPressed('t');
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"B", true}, {"B", false}, {"T", true}, {"T", false}}));
  EXPECT_FALSE(toggle->getValue());

  toggle->unbindToKey('t');
  EXPECT_FALSE(toggle->getIsBindedToKey('t'));
  // The key is still down from the earlier press. Releasing it first makes the next press a new
  // one, so that the missing event is due to the unbinding and not to the filter for held keys.
  platform::input::keyReleased('t');
  platform::input::keyPressed('t');
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(ButtonTest, CaptionPlacementAndPaddedRectangle) {
  auto* toggle = new VxToggle("GRID", false, 23, 23);
  canvas->addWidgetDown(toggle);
  VxLabel* caption = toggle->getLabelWidget();
  const float cw = caption->getRect()->getWidth();
  const float ch = caption->getRect()->getHeight();
  ASSERT_GT(cw, 0.0f);

  struct Case {
    int position;
    float x, y;
  };
  // Positions are relative to the 23 x 23 square. Down and right leave a gap of 2, giving 23 + 2 =
  // 25, while left leaves 4 beyond the caption's width. Sideways placements centre the caption
  // vertically, at 23 / 2 = 11.5 less half its height.
  const Case cases[] = {{VX_WIDGET_POSITION_DOWN, 0, 23 + 2},
                        {VX_WIDGET_POSITION_UP, 0, -ch - 2},
                        {VX_WIDGET_POSITION_LEFT, -4 - cw, 11.5f - ch * 0.5f},
                        {VX_WIDGET_POSITION_RIGHT, 25, 11.5f - ch * 0.5f}};
  for (const Case& c : cases) {
    toggle->setLabelPosition(c.position);
    EXPECT_FLOAT_EQ(caption->getRect()->getX(false), c.x) << c.position;
    EXPECT_FLOAT_EQ(caption->getRect()->getY(false), c.y) << c.position;
  }

  toggle->setLabelPosition(VX_WIDGET_POSITION_DOWN);
  // Without padding the padded rectangle is just the square and caption together: as wide as the
  // wider of the two, and 23 + 2 + ch high.
  toggle->setPadding(0);
  const VxRectangle* padded = toggle->getPaddingRect();
  EXPECT_EQ(padded->getX(true), toggle->getRect()->getX(true));
  EXPECT_FLOAT_EQ(padded->getWidth(), std::max(23.0f, cw));
  EXPECT_FLOAT_EQ(padded->getHeight(), 25 + ch);
  // The rectangle fetched earlier is read again without another call to getPaddingRect, so hiding
  // the caption has to update that same object.
  toggle->setLabelVisible(false);
  EXPECT_EQ(padded->getWidth(), 23.0f);
  EXPECT_EQ(padded->getHeight(), 23.0f);
}

TEST_F(ButtonTest, ValueBindingAndColours) {
  auto* toggle = new VxToggle("T", false, 15, 15);
  canvas->addWidgetDown(toggle);
  bool external = true;
  // The toggle was built with false, so the fill shows that it takes on the bound variable's value
  // at once. The click then writes the flipped value back through the pointer.
  toggle->setValuePtr(&external);
  EXPECT_TRUE(toggle->getDrawFill());
  click(centreX(toggle), centreY(toggle));
  EXPECT_FALSE(external);

  toggle->setColorFill(platform::Colour(1, 2, 3, 40));
  toggle->setColorBack(platform::Colour(7, 8, 9, 200));
  // Only red, green and blue change places. Each colour keeps its own alpha: the fill stays at 40
  // and the back at 200.
  toggle->toggleColors();
  EXPECT_EQ(toggle->getColorFill(), platform::Colour(7, 8, 9, 40));
  EXPECT_EQ(toggle->getColorBack(), platform::Colour(1, 2, 3, 200));
}
