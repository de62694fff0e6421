#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Input.h"
#include "platform/core/Platform.h"
#include "platform/window/TrueTypeFont.h"
#include "ui/VxButton.h"
#include "ui/VxCanvas.h"

namespace test {

// One widget event as a listener saw it: the widget's name, and its value when it is a button.
struct SeenEvent {
  std::string name;
  bool value;
  bool operator==(const SeenEvent& o) const { return name == o.name && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& os, const SeenEvent& e) {
  return os << e.name << "=" << (e.value ? "true" : "false");
}

// A canvas at the panel's place and size, fed by the same input dispatcher the window uses, with a
// listener recording every widget event at the application's priority.
class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas = new VxCanvas(VxRectangle(820, 50, 445, 800));
    // Caption sizes and placements depend on the panel font of the generated data folder.
    ASSERT_TRUE(canvas->getFontSmall()->isLoaded()) << "Courier.ttf is missing from the data folder";
    canvas->widgetEvent.add(
        [this](VxEventArgs& args) {
          auto* button = dynamic_cast<VxButton*>(args.widget);
          seen.push_back({args.widget->getName(), button ? button->getValue() : false});
        },
        platform::kPriorityPanel);
  }

  void TearDown() override { delete canvas; }

  // Absolute centre of a widget's own rectangle.
  static float centreX(const VxWidget* w) { return w->getRect()->getX(true) + w->getRect()->getHalfWidth(); }
  static float centreY(const VxWidget* w) { return w->getRect()->getY(true) + w->getRect()->getHalfHeight(); }

  static void click(float x, float y) {
    platform::input::mousePressed(x, y, 0);
    platform::input::mouseReleased(x, y, 0);
  }

  platform::ManualClock clock;     // for the tests that time presses: outlives the state given it
  platform::PlatformScope scope_;  // no button or key held, no listener left behind
  VxCanvas* canvas = nullptr;
  std::vector<SeenEvent> seen;
};

}  // namespace test
