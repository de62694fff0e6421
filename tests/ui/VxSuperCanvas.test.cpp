/*
 * Checks a canvas with a title bar: a quick second press on the title folds the canvas down to it,
 * dragging the title moves the canvas, and a settings file carries its place, its folded state and
 * the widget values. Time comes from a clock the tests set by hand, because two title presses pair
 * up only when they are close together. Input goes through the global pointer and key calls, and
 * the sources of the resulting widget events are collected in one list. A press gate can keep
 * presses and keys from parts of the canvas.
 */
#include "ui/VxSuperCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Input.h"
#include "platform/files/XmlSettings.h"
#include "support/TempDir.h"
#include "tests/ui/UiFixture.h"
#include "ui/VxLabel.h"
#include "ui/VxRotarySlider.h"
#include "ui/VxSpacer.h"
#include "ui/VxToggle.h"
#include "ui/VxToggleMatrix.h"

using platform::input::mouseMoved;
using platform::input::mousePressed;
using platform::input::mouseReleased;
using test::UiFixture;

namespace {

// Counts the presses the canvas delivers to it.
class PressProbe : public VxSpacer {
 public:
  PressProbe() : VxSpacer(100, 300) { setName("PROBE"); }
  void mousePressed(int, int, int) override { ++presses; }
  int presses = 0;
};

}  // namespace

class SuperCanvasTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Well past the start, so a first title press is never taken for the second of a pair.
    clock.setSeconds(100.0);
    // The platform gets the clock's address, so later setSeconds calls take effect without
    // installing it again.
    platform::setClock(&clock);
  }

  // The panel's canvas: at the panel's place, with an invisible one-space title.
  std::unique_ptr<VxSuperCanvas> makePanel() {
    auto panel = std::make_unique<VxSuperCanvas>(" ", VxRectangle(820, 50, 445, 800), VX_FONT_LARGE);
    // Keeps the source of each event in order, repeats included. The listener refers to the
    // fixture, which outlives the panels that tests hold in local variables.
    panel->widgetEvent.add([this](VxEventArgs& args) { sources.push_back(args.widget); },
                           platform::kPriorityPanel);
    return panel;
  }

  static void pressTitle(const VxSuperCanvas& panel) {
    const VxRectangle* title = panel.getTitleLabel()->getRect();
    // Edges do not count as inside a rectangle, so the point lies 1 below the top edge; the title
    // is higher than that.
    mousePressed(title->getX(true) + 10, title->getY(true) + 1, 0);
    mouseReleased(title->getX(true) + 10, title->getY(true) + 1, 0);
  }

  std::vector<VxWidget*> sources;
};

TEST_F(SuperCanvasTest, TitleSitsInTheFirstRowAcrossTheCanvas) {
  auto panel = makePanel();
  const VxLabel* title = panel->getTitleLabel();
  EXPECT_EQ(panel->getKind(), VX_WIDGET_SUPERCANVAS);
  EXPECT_EQ(panel->getWidgets().front(), title);
  EXPECT_EQ(title->getLabel(), " ");
  EXPECT_EQ(title->getRect()->getX(false), 4.0f);
  EXPECT_EQ(title->getRect()->getY(false), 4.0f);
  // The canvas width of 445 less 4 on either side.
  EXPECT_EQ(title->getRect()->getWidth(), 437.0f);
  EXPECT_GT(title->getRect()->getHeight(), 1.0f);
}

TEST_F(SuperCanvasTest, QuickSecondTitlePressTogglesMinifiedAndIsNotDelivered) {
  struct Case {
    const char* what;
    std::vector<double> pressTimes;
    std::vector<bool> minifiedAfter;
    int delivered;
  };
  // The gap is taken from the title press just before: 0.2 s makes a pair, 0.36 s does not. A
  // press that toggled can start the next pair, which is why the third one restores. Presses that
  // toggle are kept from the widgets, so only the others count as delivered.
  const Case cases[] = {
      {"0.2 s apart", {100.0, 100.2}, {false, true}, 1},
      {"third press restores", {100.0, 100.2, 100.3}, {false, true, false}, 1},
      {"0.36 s apart", {100.0, 100.36}, {false, false}, 2},
      {"a slow press still counts as a first", {100.0, 100.36, 100.56}, {false, false, true}, 2},
  };
  for (const Case& c : cases) {
    sources.clear();
    // Each case gets a panel with no title press behind it, so the clock can go back to 100
    // without pairing across cases.
    auto panel = makePanel();
    auto* probe = new PressProbe;
    panel->addWidgetDown(probe);
    panel->headerWidgets.push_back(probe);  // stays visible while minified, so a delivery would show
    for (std::size_t i = 0; i < c.pressTimes.size(); ++i) {
      clock.setSeconds(c.pressTimes[i]);
      pressTitle(*panel);
      EXPECT_EQ(panel->isMinified(), c.minifiedAfter[i]) << c.what << ", press " << i;
    }
    EXPECT_EQ(probe->presses, c.delivered) << c.what;
    // Each toggle is announced with the canvas as the source.
    const std::size_t toggles = c.pressTimes.size() - static_cast<std::size_t>(c.delivered);
    EXPECT_EQ(sources, std::vector<VxWidget*>(toggles, panel.get())) << c.what;
  }

  // A press off the title goes to the widgets and does not count as a first title press.
  auto panel = makePanel();
  auto* probe = new PressProbe;
  panel->addWidgetDown(probe);
  clock.setSeconds(200.0);
  click(centreX(probe), centreY(probe));
  clock.setSeconds(200.1);
  // Only 0.1 s after the click, near enough to toggle if the click had counted as a title press.
  pressTitle(*panel);
  EXPECT_FALSE(panel->isMinified());
  EXPECT_EQ(probe->presses, 2);
}

TEST_F(SuperCanvasTest, MinifiedCanvasShrinksToItsTitleAndRestoresToAllWidgets) {
  auto panel = makePanel();
  auto* toggle = new VxToggle("T", false, 23, 23);
  auto* matrix = new VxToggleMatrix(25, 25, 1, 8, "OCTAVES");
  panel->addWidgetDown(toggle);
  panel->addWidgetDown(matrix);
  panel->addWidgetDown(new VxSpacer(300, 300));
  const VxRectangle* title = panel->getTitleLabel()->getRect();
  const float titleHeight = title->getHeight();
  // The full height to expect later: the last widget's y, its height of 300 and a margin of 4.
  const float bottom = panel->getWidgets().back()->getRect()->getY(false) + 300 + 4;

  panel->setMinified(true);
  EXPECT_EQ(panel->getRect()->getHeight(), 4 + titleHeight + 4);  // spacing, title, padded margins
  EXPECT_EQ(panel->getRect()->getWidth(), 445.0f);
  EXPECT_EQ(title->getWidth(), 437.0f);
  EXPECT_TRUE(panel->getTitleLabel()->isVisible());
  EXPECT_FALSE(toggle->isVisible());
  // Hiding has to reach the cells inside the matrix as well.
  EXPECT_FALSE(matrix->getToggle(7, 0)->isVisible());

  // Setting the current value again does not even resize.
  panel->setHeight(500);
  panel->setMinified(true);
  EXPECT_EQ(panel->getRect()->getHeight(), 500.0f);

  panel->setMinified(false);
  EXPECT_EQ(panel->getRect()->getHeight(), bottom);
  EXPECT_EQ(panel->getRect()->getWidth(), 445.0f);  // the title still spans it
  EXPECT_TRUE(toggle->isVisible());
  EXPECT_TRUE(toggle->getLabelWidget()->isVisible());
  EXPECT_TRUE(matrix->getToggle(7, 0)->isVisible());
  // The captions of the matrix cells stay hidden. A restore that made each widget and caption
  // visible would wrongly reveal them.
  EXPECT_FALSE(matrix->getToggle(7, 0)->getLabelWidget()->isVisible());
}

TEST_F(SuperCanvasTest, DraggingTheTitleMovesTheCanvasAndNothingElse) {
  auto panel = makePanel();
  auto* toggle = new VxToggle("T", false, 23, 23);
  panel->addWidgetDown(toggle);
  const float toggleX = toggle->getRect()->getX(true);

  // The point lies on the title, 10 right of and 5 below the canvas corner at 820, 50.
  mousePressed(830, 55, 0);
  ASSERT_TRUE(panel->titleHit);
  mouseMoved(900, 300);
  // The grip keeps its offset from the corner: 900 - 10 = 890, and 300 - 5 = 295 for y.
  EXPECT_EQ(panel->getRect()->getX(true), 890.0f);
  EXPECT_EQ(panel->getRect()->getY(true), 295.0f);
  // The toggle's place is relative to the canvas, so it travels the same 70 to the right.
  EXPECT_EQ(toggle->getRect()->getX(true), toggleX + 70);
  mouseReleased(900, 300, 0);
  EXPECT_FALSE(panel->isMinified());

  // Once released, a drag that starts off the title leaves the canvas where it is.
  mousePressed(centreX(toggle), centreY(toggle), 0);
  mouseMoved(600, 600);
  mouseReleased(600, 600, 0);
  EXPECT_EQ(panel->getRect()->getX(true), 890.0f);
  EXPECT_TRUE(sources.empty());  // the toggle was released elsewhere
}

TEST_F(SuperCanvasTest, SettingsRoundTripThroughAFile) {
  // Loading fills in widgets that already exist, so the saving and the loading panel are built
  // alike, with the same names.
  const auto build = [this]() {
    auto panel = makePanel();
    panel->setName("PANEL");
    panel->addWidgetDown(new VxToggle("T", false, 23, 23));
    panel->addWidgetDown(new VxToggleMatrix(25, 25, 1, 3, "M"));
    return panel;
  };
  test::TempDir dir;
  const std::string file = dir.file("panel.xml");
  {
    // This panel is gone at the end of the block, so what the second one shows later can come only
    // from the file.
    auto panel = build();
    static_cast<VxToggle*>(panel->getWidget("T"))->setValue(true);
    static_cast<VxToggle*>(panel->getWidget("M(2,0)"))->setValue(true);
    panel->setPosition(700, 40);
    panel->setMinified(true);
    ASSERT_TRUE(panel->saveSettings(file));
  }
  platform::XmlSettings xml;
  ASSERT_TRUE(xml.loadFile(file));
  const std::string text = xml.toString();
  // find gives the largest possible value when the text is missing, so a file without a Canvas tag
  // fails here too.
  EXPECT_LT(text.find("<Canvas>"), text.find("<Widget>")) << text;
  ASSERT_TRUE(xml.pushTag("Canvas"));
  EXPECT_EQ(xml.getValue("Kind", 0), 40);
  EXPECT_EQ(xml.getValue("Name", ""), "PANEL");
  EXPECT_EQ(xml.getValue("IsMinified", 0), 1);
  EXPECT_EQ(xml.getValue("XPosition", 0.0), 700.0);
  EXPECT_EQ(xml.getValue("YPosition", 0.0), 40.0);
  // Back to the top level, where the Widget tags are counted.
  xml.popTag();
  EXPECT_EQ(xml.getNumTags("Widget"), 4);  // T and the three cells

  auto panel = build();
  sources.clear();
  ASSERT_TRUE(panel->loadSettings(file));
  EXPECT_TRUE(static_cast<VxToggle*>(panel->getWidget("T"))->getValue());
  EXPECT_FALSE(static_cast<VxToggle*>(panel->getWidget("M(0,0)"))->getValue());
  EXPECT_TRUE(static_cast<VxToggle*>(panel->getWidget("M(2,0)"))->getValue());
  // Restoring the canvas's own place and folded state adds no event to these four.
  EXPECT_EQ(sources.size(), 4u);  // each restored widget is announced
  EXPECT_TRUE(panel->isMinified());
  EXPECT_EQ(panel->getRect()->getX(true), 700.0f);
  EXPECT_EQ(panel->getRect()->getY(true), 40.0f);

  // A missing file changes nothing.
  EXPECT_FALSE(panel->loadSettings(dir.file("missing.xml")));
  EXPECT_TRUE(panel->isMinified());
  EXPECT_EQ(panel->getRect()->getX(true), 700.0f);
}

TEST_F(SuperCanvasTest, RemovingWidgetsLeavesAFreshWorkingTitle) {
  auto panel = makePanel();
  panel->addWidgetDown(new VxToggleMatrix(25, 25, 2, 2, "M"));
  panel->removeWidgets();
  ASSERT_EQ(panel->getWidgets().size(), 1u);
  EXPECT_EQ(panel->getWidgets().front(), panel->getTitleLabel());
  // headerWidgets names what stays visible when folded, so a title left out of it would vanish on
  // the next toggle.
  EXPECT_EQ(panel->headerWidgets, std::vector<VxWidget*>{panel->getTitleLabel()});
  EXPECT_EQ(panel->getWidget("M(0,0)"), nullptr);
  pressTitle(*panel);
  // 0.1 s after the first press, close enough for a pair.
  clock.setSeconds(100.1);
  pressTitle(*panel);
  EXPECT_TRUE(panel->isMinified());
}

// A gate closes parts of the canvas: a press it refuses operates nothing there, not even the title,
// nor does a key while the pointer rests there; what it lets through acts as before.
TEST_F(SuperCanvasTest, APressGateKeepsRefusedPressesAndKeysFromTheWidgets) {
  auto panel = makePanel();
  auto* closed = new VxToggle("CLOSED", false, 23, 23);
  auto* open = new VxToggle("OPEN", false, 23, 23);
  float value = 0.5f;
  auto* knob = new VxRotarySlider(60, 0.0f, 1.0f, &value, "KNOB");
  panel->addWidgetDown(closed);
  panel->addWidgetDown(open);
  panel->addWidgetDown(knob);
  // The gate gets the pointer position and returns whether input may act there. Here only OPEN's
  // area passes, so the title, CLOSED and the knob are refused.
  panel->setPressGate([open](float x, float y) { return open->isHit(x, y); });

  for (VxWidget* w : std::vector<VxWidget*>{closed, open}) {
    mousePressed(centreX(w), centreY(w), 0);
    mouseReleased(centreX(w), centreY(w), 0);
  }
  // A refused press starts no drag, so the move and the release after it must not turn the knob
  // either.
  mousePressed(centreX(knob), centreY(knob), 0);
  mouseMoved(centreX(knob) + 20, centreY(knob) - 20);  // a drag that would turn the knob
  mouseReleased(centreX(knob) + 20, centreY(knob) - 20, 0);
  mouseMoved(centreX(knob), centreY(knob));
  // The pointer rests over the knob, where this key would step the value if the gate let it
  // through.
  platform::input::keyPressed(platform::input::kKeyUp);
  platform::input::keyReleased(platform::input::kKeyUp);
  // The clock stands still, so without the gate these two presses would be a pair and fold the
  // panel.
  pressTitle(*panel);
  pressTitle(*panel);

  EXPECT_FALSE(closed->getValue());
  EXPECT_TRUE(open->getValue());
  EXPECT_EQ(value, 0.5f);
  EXPECT_FALSE(panel->isMinified());
  EXPECT_EQ(sources, std::vector<VxWidget*>{open});

  // Without the gate the knob answers the same key again.
  panel->setPressGate(nullptr);
  // Sends the pointer to the knob again, so that it can enter the hover state the key needs.
  mouseMoved(centreX(knob), centreY(knob));
  platform::input::keyPressed(platform::input::kKeyUp);
  EXPECT_GT(value, 0.5f);
}
