// The one door for input: what the pointer and the keys raise, and the state they leave.
#include "platform/core/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Events.h"
#include "platform/core/Platform.h"

namespace {

namespace input = platform::input;

// Every pointer and key event raised, as "kind x y button" or "kind key", from no button or key held.
class InputEvents : public testing::Test {
 protected:
  void SetUp() override {
    auto pointer = [this](const char* kind) {
      return [this, kind](platform::MouseEventArgs& a) {
        seen.push_back(std::string(kind) + " " + std::to_string(static_cast<int>(a.x)) + " " +
                       std::to_string(static_cast<int>(a.y)) + " " + std::to_string(a.button));
      };
    };
    auto key = [this](const char* kind) {
      return [this, kind](platform::KeyEventArgs& a) {
        seen.push_back(std::string(kind) + " " + std::to_string(a.key) + (a.repeat ? " again" : ""));
      };
    };
    platform::CoreEvents& e = platform::events();
    e.mouseMoved.add(pointer("moved"), platform::kPriorityApp);
    e.mouseDragged.add(pointer("dragged"), platform::kPriorityApp);
    e.mousePressed.add(pointer("pressed"), platform::kPriorityApp);
    e.mouseReleased.add(pointer("released"), platform::kPriorityApp);
    e.keyPressed.add(key("key down"), platform::kPriorityApp);
    e.keyReleased.add(key("key up"), platform::kPriorityApp);
  }

  std::vector<std::string> seen;
  platform::PlatformScope scope_;  // the listeners and what is held go with it
};

}  // namespace

// A move is a drag while any button is held, with the position kept for whoever asks.
TEST_F(InputEvents, MovesBecomeDragsWhileAButtonIsHeld) {
  input::mouseMoved(10, 20);
  input::mousePressed(11, 21, 0);
  EXPECT_TRUE(input::anyButtonPressed());
  input::mouseMoved(30, 40);
  input::mousePressed(31, 41, 2);
  input::mouseReleased(32, 42, 0);
  input::mouseMoved(50, 60);  // button 2 is still down
  input::mouseReleased(51, 61, 2);
  EXPECT_FALSE(input::anyButtonPressed());
  input::mouseMoved(70, 80);

  EXPECT_EQ(seen, (std::vector<std::string>{"moved 10 20 0", "pressed 11 21 0", "dragged 30 40 0",
                                            "pressed 31 41 2", "released 32 42 0", "dragged 50 60 2",
                                            "released 51 61 2", "moved 70 80 0"}));
  EXPECT_EQ(input::mouseX(), 70.0f);
  EXPECT_EQ(input::mouseY(), 80.0f);
}

// Keys given by their code alone, as tests and synthetic input give them, are held apart from the
// window's physical keys; releasing all announces each held key once.
TEST_F(InputEvents, KeysByCodeAreHeldUntilReleasedAndReleaseAllFreesEach) {
  input::keyPressed('a');
  input::keyPressed('a');  // a repeat: announced again, still one key
  input::physicalKeyPressed(38, 'a');
  EXPECT_TRUE(input::isKeyPressed('a'));
  input::keyReleased('a');
  EXPECT_TRUE(input::isKeyPressed('a')) << "the physical key is still down";
  input::keyPressed(input::kKeyShift);
  input::keyReleased('z');  // never pressed: nothing
  input::releaseAllKeys();
  EXPECT_FALSE(input::anyKeyPressed());
  EXPECT_FALSE(input::isKeyPressed('a'));

  const std::string a = std::to_string('a'), shift = std::to_string(input::kKeyShift);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"key down " + a, "key down " + a + " again", "key down " + a,
                                      "key up " + a, "key down " + shift, "key up " + a, "key up " + shift}));
}
