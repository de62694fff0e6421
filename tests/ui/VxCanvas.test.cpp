/*
 * Checks how a canvas places, finds, owns, resizes and saves its widgets, and how it passes input
 * and events on to them. Most placement figures come from a spacing of 4 between widgets and a
 * padding of 2 around each one, in coordinates relative to the canvas. A plain add places a widget
 * from the last one placed, so the order of the adds is part of each test. Delivery is measured
 * with a widget that counts its handler calls, driven through the same global events and input
 * functions as the canvas. Widgets made with new belong to the canvas once added.
 */
#include "ui/VxCanvas.h"

#include <gtest/gtest.h>

#include "platform/core/Events.h"
#include "platform/core/Input.h"
#include "platform/window/Image.h"
#include "support/TempDir.h"
#include "tests/ui/UiFixture.h"
#include "ui/VxImage.h"
#include "ui/VxLabel.h"
#include "ui/VxSpacer.h"
#include "ui/VxToggle.h"

using test::SeenEvent;
using test::UiFixture;

namespace {

// The spacer belongs to the caller until it is added to a canvas. With the default padding of 2 a
// side, a 100 x 20 spacer takes up 104 x 24.
VxSpacer* spacer(float w, float h, const std::string& name) {
  auto* s = new VxSpacer(w, h);
  s->setName(name);
  return s;
}

float relX(const VxWidget* w) {
  return w->getRect()->getX(false);
}
float relY(const VxWidget* w) {
  return w->getRect()->getY(false);
}

}  // namespace

using CanvasTest = UiFixture;

TEST_F(CanvasTest, PlacesByPositionAndAlignmentFromTheLastPlacedWidget) {
  // The reference is 100 x 20 at (4, 4); its padded rectangle reaches 2 beyond it on every side.
  struct Case {
    int position;
    int alignment;
    float x, y;
  };
  // Below the reference, y is 4 + 20 + 2 + 4 = 30; to its right, x is 4 + 100 + 2 + 4 = 110. Above
  // and to the left, the new widget's own size comes off too: 4 - 2 - 4 - 10 = -12 and 4 - 2 - 4 -
  // 30 = -32. Alignment measures from the 445 x 800 canvas: right is 445 - 30 - 4 = 411, centre
  // (445 - 30) / 2 = 207.5, bottom 800 - 10 - 4 = 786. Where a case gives x as 0, placement leaves
  // the widget's own x alone.
  const Case cases[] = {
      {VX_WIDGET_POSITION_DOWN, VX_ALIGN_LEFT, 4, 30},
      {VX_WIDGET_POSITION_DOWN, VX_ALIGN_RIGHT, 411, 30},
      {VX_WIDGET_POSITION_DOWN, VX_ALIGN_CENTER, 207.5f, 30},
      {VX_WIDGET_POSITION_DOWN, VX_ALIGN_BOTTOM, 0, 786},
      {VX_WIDGET_POSITION_UP, VX_ALIGN_FREE, 0, -12},
      {VX_WIDGET_POSITION_UP, VX_ALIGN_TOP, 0, 4},
      {VX_WIDGET_POSITION_LEFT, VX_ALIGN_FREE, -32, 4},
      {VX_WIDGET_POSITION_RIGHT, VX_ALIGN_FREE, 110, 4},
  };
  for (const Case& c : cases) {
    // Each case needs a new canvas, because the widget it places would become the reference for
    // the next one.
    VxCanvas local(VxRectangle(820, 50, 445, 800));
    VxWidget* ref = local.addWidgetDown(spacer(100, 20, "REF"));
    ASSERT_EQ(relX(ref), 4.0f);
    ASSERT_EQ(relY(ref), 4.0f);
    VxWidget* w = local.addWidgetPosition(spacer(30, 10, "W"), c.position, c.alignment);
    EXPECT_EQ(relX(w), c.x) << "position " << c.position << " alignment " << c.alignment;
    EXPECT_EQ(relY(w), c.y) << "position " << c.position << " alignment " << c.alignment;
    EXPECT_EQ(w->getRect()->getX(true), 820 + c.x);
  }
}

TEST_F(CanvasTest, DownPlacementFollowsThePaddedRectangles) {
  const float sizes[][2] = {{437, 2}, {100, 20}, {25, 25}, {60, 11}};
  // For the third widget, 12 + 20 + 2 + 4 = 38. Widths play no part in it.
  const float expectedY[] = {4, 12, 38, 69};  // previous y + height + padding + spacing
  for (int i = 0; i < 4; ++i) {
    VxWidget* w = canvas->addWidgetDown(spacer(sizes[i][0], sizes[i][1], "S" + std::to_string(i)));
    EXPECT_EQ(relX(w), 4.0f);
    EXPECT_EQ(relY(w), expectedY[i]) << i;
  }
  // The first widget placed right of nothing starts at the spacing in both directions.
  VxCanvas fresh(VxRectangle(0, 0, 200, 200));
  VxWidget* first = fresh.addWidgetRight(spacer(10, 10, "R"));
  EXPECT_EQ(relX(first), 4.0f);
  EXPECT_EQ(relY(first), 4.0f);
}

TEST_F(CanvasTest, SouthAndEastOfFindTheReferenceByName) {
  canvas->addWidgetDown(spacer(100, 20, "REF"));
  canvas->addWidgetDown(spacer(50, 50, "OTHER"));  // last placed, but not the reference below
  // Measured from REF this gives y 30; from OTHER, the last one placed, it would be 30 + 50 + 2 +
  // 4 = 86.
  VxWidget* south = canvas->addWidgetSouthOf(spacer(30, 10, "SOUTH"), "REF");
  EXPECT_EQ(relX(south), 4.0f);
  EXPECT_EQ(relY(south), 30.0f);
  VxWidget* east = canvas->addWidgetEastOf(spacer(30, 10, "EAST"), "REF");
  EXPECT_EQ(relX(east), 110.0f);
  EXPECT_EQ(relY(east), 4.0f);
  // A later Down continues below whatever was placed last, here the East-of widget.
  VxWidget* down = canvas->addWidgetDown(spacer(30, 10, "DOWN"));
  // This gives 20. Continuing below SOUTH instead would give 30 + 10 + 2 + 4 = 46.
  EXPECT_EQ(relY(down), 4.0f + 10 + 2 + 4);

  // A missing reference puts the widget at the spacing from the top and keeps its x.
  VxSpacer* lost = spacer(30, 10, "LOST");
  // 17 differs from both the default 0 and the spacing of 4, so the check can tell an untouched x
  // from one that was set.
  lost->getRect()->setX(17);
  canvas->addWidgetSouthOf(lost, "NO SUCH WIDGET");
  EXPECT_EQ(relX(lost), 17.0f);
  EXPECT_EQ(relY(lost), 4.0f);
  // Names match exactly.
  canvas->addWidgetEastOf(spacer(30, 10, "E2"), "REF ");
  // The trailing space makes the lookup miss REF, so the widget gets y 4 and keeps its initial x
  // of 0.
  EXPECT_EQ(relY(canvas->getWidget("E2")), 4.0f);
  EXPECT_EQ(relX(canvas->getWidget("E2")), 0.0f);
}

TEST_F(CanvasTest, ZeroSizedWidgetIsAReferenceOnlyWhenPlacedByName) {
  canvas->addWidgetDown(spacer(100, 20, "REF"));
  VxWidget* zero = canvas->addWidgetDown(spacer(0, 0, "ZERO"));
  EXPECT_EQ(relY(zero), 30.0f);
  VxWidget* next = canvas->addWidgetDown(spacer(30, 10, "NEXT"));
  EXPECT_EQ(relY(next), 30.0f);  // still below REF

  VxCanvas other(VxRectangle(820, 50, 445, 800));
  other.addWidgetDown(spacer(100, 20, "REF"));
  // Placing by name makes even an empty widget the new reference. Its padded rectangle starts 2
  // above y 30 and is 4 high, so the next widget lands at 28 + 4 + 4 = 36, not at 30 as in the
  // first half.
  VxWidget* zeroSouth = other.addWidgetSouthOf(spacer(0, 0, "ZERO"), "REF");
  EXPECT_EQ(relY(zeroSouth), 30.0f);
  VxWidget* after = other.addWidgetDown(spacer(30, 10, "NEXT"));
  EXPECT_EQ(relY(after), 30.0f - 2 + 4 + 4);  // below the zero-sized widget's padded rectangle
}

TEST_F(CanvasTest, LookupByNameAndId) {
  VxWidget* first = canvas->addWidgetDown(spacer(10, 10, "TWIN"));
  VxWidget* second = canvas->addWidgetDown(spacer(10, 10, "TWIN"));
  VxWidget* other = canvas->addWidgetDown(spacer(10, 10, "OTHER"));
  // Names need not be unique: the widget added first wins. An id only chooses among widgets of the
  // same name, and one that matches none of them falls back to the first instead of returning
  // null.
  EXPECT_EQ(canvas->getWidget("TWIN"), first);
  EXPECT_EQ(canvas->getWidget("TWIN", second->getID()), second);
  EXPECT_EQ(canvas->getWidget("TWIN", other->getID()), first);  // no twin has that id
  EXPECT_EQ(canvas->getWidget("OTHER", 999), other);
  EXPECT_EQ(canvas->getWidget("twin"), nullptr);
  EXPECT_EQ(first->getID() + 1, second->getID());
}

TEST_F(CanvasTest, AddingWidgetsEmbeddedFirstWithCanvasColoursAndFonts) {
  // The colour has to be set before the toggle is added, since adding is the step that gives a
  // widget the canvas's colours.
  canvas->setColorFill(platform::Colour(10, 20, 30, 40));
  auto* toggle = new VxToggle("T", false, 23, 23);
  canvas->addWidgetDown(toggle);
  VxLabel* caption = toggle->getLabelWidget();
  ASSERT_EQ(canvas->getWidgets().size(), 2u);
  // The caption is listed ahead of the toggle that owns it, so code that walks the list meets
  // embedded widgets first.
  EXPECT_EQ(canvas->getWidgets()[0], caption);
  EXPECT_EQ(canvas->getWidgets()[1], toggle);
  EXPECT_EQ(caption->getParent(), toggle);
  EXPECT_EQ(caption->getRect()->getParent(), toggle->getRect());
  EXPECT_EQ(toggle->getParent(), canvas);
  EXPECT_EQ(caption->font, canvas->getFontSmall());
  EXPECT_EQ(toggle->getColorFill(), platform::Colour(10, 20, 30, 40));
  // Only the toggle is listed here; its caption carries no state.
  ASSERT_EQ(canvas->widgetsWithState.size(), 1u);
  EXPECT_EQ(canvas->widgetsWithState[0], toggle);
  // The caption sits right of the square, vertically centred, and the padded rectangle takes it in.
  EXPECT_GT(caption->getRect()->getWidth(), 0.0f);
  EXPECT_EQ(caption->getRect()->getX(false), 23.0f + 2);
  EXPECT_FLOAT_EQ(caption->getRect()->getY(false), 11.5f - caption->getRect()->getHalfHeight());
  // The width is made up of the square's 23, the gap of 2, the caption, and a padding of 2 on each
  // side.
  EXPECT_FLOAT_EQ(toggle->getPaddingRect()->getWidth(), 25 + caption->getRect()->getWidth() + 4);
}

TEST_F(CanvasTest, WidgetEventsReachListenersByPriorityAndMayNest) {
  VxWidget* a = canvas->addWidgetDown(spacer(10, 10, "A"));
  VxWidget* b = canvas->addWidgetDown(spacer(10, 10, "B"));
  std::vector<std::string> order;
  // This listener is added before the app one but runs after it, so the priority number decides
  // and not the order of adding; lower numbers run first.
  canvas->widgetEvent.add(
      [&](VxEventArgs& args) {
        order.push_back("late:" + args.widget->getName());
        if (args.widget == a) {
          b->triggerSelf();  // raised from inside a handler
          // The shared argument still names this handler's widget after the nested event.
          order.push_back("late-after:" + args.widget->getName());
        }
      },
      300);
  canvas->widgetEvent.add([&](VxEventArgs& args) { order.push_back("app:" + args.widget->getName()); },
                          platform::kPriorityApp);
  a->triggerSelf();
  // The late handler for A raises B, and B passes through every listener before that handler
  // resumes. That puts both B entries ahead of late-after:A.
  EXPECT_EQ(order, (std::vector<std::string>{"app:A", "late:A", "app:B", "late:B", "late-after:A"}));
  // The fixture's listener (priority 200) saw both, in the same nesting.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "A");
  EXPECT_EQ(seen[1].name, "B");
}

namespace {

// Counts what the canvas delivers to it.
class Probe : public VxWidget {
 public:
  Probe(float w, float h) { initRect(0, 0, w, h); }
  // The overrides only count and do not call the base class, so a probe shows delivery and none of
  // a widget's usual reactions.
  void update() override { ++updates; }
  void draw() override { ++draws; }
  void mouseMoved(int, int) override { ++moves; }
  void mousePressed(int, int, int) override { ++presses; }
  void mouseReleased(int, int, int) override { ++releases; }
  void keyPressed(int) override { ++keys; }
  int updates = 0, draws = 0, moves = 0, presses = 0, releases = 0, keys = 0;
};

// Stands in for one frame of the application: whatever is subscribed to the global update event is
// called once.
void frameUpdate() {
  platform::NoArgs none;
  platform::events().update.notify(none);
}

}  // namespace

TEST_F(CanvasTest, HiddenCanvasGetsNothingAndShowingTwiceSubscribesOnce) {
  auto* probe = new Probe(20, 20);
  canvas->addWidgetDown(probe);
  const float x = centreX(probe), y = centreY(probe);
  // The baseline includes the visible canvas's own subscription, so hiding or deleting the canvas
  // has to lower it by exactly one.
  const std::size_t baseline = platform::events().update.size();

  canvas->toggleVisible();
  EXPECT_FALSE(canvas->isVisible());
  EXPECT_EQ(platform::events().update.size(), baseline - 1);
  frameUpdate();
  platform::NoArgs none;
  platform::events().draw.notify(none);
  click(x, y);
  platform::input::mouseMoved(x, y);
  platform::input::keyPressed('a');
  platform::input::keyReleased('a');
  // The counters only go up, so a sum of 0 means that every one of them is 0.
  EXPECT_EQ(probe->updates + probe->draws + probe->presses + probe->releases + probe->moves + probe->keys, 0);

  canvas->setVisible(true);
  // A second subscription would raise the size above the baseline and make the single frame, click
  // and key press below count twice.
  canvas->setVisible(true);
  EXPECT_EQ(platform::events().update.size(), baseline);
  frameUpdate();
  click(x, y);
  platform::input::keyPressed('b');
  EXPECT_EQ(probe->updates, 1);
  EXPECT_EQ(probe->presses, 1);
  EXPECT_EQ(probe->releases, 1);
  EXPECT_EQ(probe->keys, 1);

  delete canvas;
  // TearDown deletes this pointer again, which does nothing once it is null.
  canvas = nullptr;
  EXPECT_EQ(platform::events().update.size(), baseline - 1);
}

TEST_F(CanvasTest, PressesOutsideReachOnlyModalWidgetsButReleasesReachAll) {
  auto* plain = new Probe(20, 20);
  plain->setName("PLAIN");
  auto* modal = new Probe(20, 20);
  modal->setName("MODAL");
  canvas->addWidgetDown(plain);
  canvas->addWidgetDown(modal);
  modal->setModal(true);
  auto* hidden = new Probe(20, 20);
  canvas->addWidgetDown(hidden);
  hidden->setVisible(false);

  // The canvas starts at (820, 50). The press therefore reaches the modal probe alone, while the
  // release also reaches the plain one, so a widget pressed earlier can still end its press. The
  // hidden probe gets neither.
  click(10, 10);  // outside the canvas
  platform::input::mouseMoved(5, 5);
  EXPECT_EQ(plain->presses, 0);
  EXPECT_EQ(plain->moves, 0);
  EXPECT_EQ(modal->presses, 1);
  EXPECT_EQ(modal->moves, 1);
  EXPECT_EQ(plain->releases, 1);
  EXPECT_EQ(hidden->releases, 0);
  platform::input::keyPressed('k');  // keys reach hidden widgets too
  EXPECT_EQ(hidden->keys, 1);
  EXPECT_TRUE(canvas->isHit(900, 100));
  EXPECT_FALSE(canvas->isHit(10, 10));  // the modal probe lies inside the canvas, not at (10, 10)

  // Clearing the flag ends the special treatment at once, so the second outside click leaves the
  // press count at 1.
  modal->setModal(false);
  click(10, 10);
  EXPECT_EQ(modal->presses, 1);
}

TEST_F(CanvasTest, OwnsEveryWidgetOnceAndRemovesWithEmbedded) {
  platform::Image picture;
  auto* toggle = new VxToggle("T", true, 23, 23);
  canvas->addWidgetDown(toggle);
  canvas->addWidgetDown(toggle);  // a second add must not make the canvas delete it twice
  canvas->addWidgetDown(new VxImage(40, 40, &picture, "IMG"));
  canvas->addWidgetDown(new VxLabel("HEADING", VX_FONT_MEDIUM));
  canvas->addWidgetDown(new VxSpacer(100, 1));
  // The toggle and its caption make two entries, and the image, heading and spacer bring the other
  // four. Adding the toggle again adds none.
  EXPECT_EQ(canvas->getWidgets().size(), 6u);

  canvas->removeWidget(toggle->getLabelWidget());  // goes with its owner: refused alone
  EXPECT_NE(canvas->getWidget("T LABEL"), nullptr);
  // Removing the owner takes both entries out, along with its place in the list of widgets with
  // state, and leaves 6 - 2 = 4.
  canvas->removeWidget(toggle);
  EXPECT_EQ(canvas->getWidget("T"), nullptr);
  EXPECT_EQ(canvas->getWidget("T LABEL"), nullptr);
  EXPECT_TRUE(canvas->widgetsWithState.empty());
  EXPECT_EQ(canvas->getWidgets().size(), 4u);

  // A widget that never reaches a canvas frees its own caption.
  delete new VxToggle("LONELY", false, 10, 10);
  // The canvas deletes the rest in TearDown; AddressSanitizer reports any leak or double delete.
}

TEST_F(CanvasTest, AutoSizeFitsTheVisibleWidgets) {
  canvas->addWidgetDown(spacer(100, 20, "A"));
  VxWidget* b = canvas->addWidgetDown(spacer(200, 10, "B"));
  canvas->autoSizeToFitWidgets();
  // Widest reach: B at x 4 plus its padded width 204; lowest: B at y 30 plus its padded height 14.
  EXPECT_EQ(canvas->getRect()->getWidth(), 208.0f);
  EXPECT_EQ(canvas->getRect()->getHeight(), 44.0f);
  EXPECT_EQ(canvas->getPaddingRect()->getWidth(), 212.0f);
  // A hidden widget no longer counts, so A alone sets the size: 4 + 104 = 108 wide and 4 + 24 = 28
  // high.
  b->setVisible(false);
  canvas->autoSizeToFitWidgets();
  EXPECT_EQ(canvas->getRect()->getWidth(), 108.0f);
  EXPECT_EQ(canvas->getRect()->getHeight(), 28.0f);
}

TEST_F(CanvasTest, SettingsFilesRestoreToggleValuesAndAnnounceThem) {
  auto* on = new VxToggle("ON", true, 23, 23);
  auto* off = new VxToggle("OFF", false, 23, 23);
  canvas->addWidgetDown(on);
  canvas->addWidgetDown(off);
  canvas->addWidgetDown(spacer(10, 10, "NOSTATE"));
  test::TempDir dir;
  ASSERT_TRUE(canvas->saveSettings(dir.file("ui.xml")));
  const std::string text = dir.read("ui.xml");
  EXPECT_NE(text.find("<Name>ON</Name>"), std::string::npos) << text;
  // The spacer has no state to restore, so saving leaves it out of the file.
  EXPECT_EQ(text.find("NOSTATE"), std::string::npos) << text;

  // Both values are turned round so that loading has to change each toggle. setValue itself raises
  // no event, which is why the list below holds only the two announcements made by the load.
  on->setValue(false);
  off->setValue(true);
  ASSERT_TRUE(canvas->loadSettings(dir.file("ui.xml")));
  EXPECT_TRUE(on->getValue());
  EXPECT_FALSE(off->getValue());
  EXPECT_EQ(seen, (std::vector<SeenEvent>{{"ON", true}, {"OFF", false}}));

  // A file that cannot be found is reported by the return value, and the toggle keeps the value it
  // had.
  EXPECT_FALSE(canvas->loadSettings(dir.file("missing.xml")));
  EXPECT_TRUE(on->getValue());
}
