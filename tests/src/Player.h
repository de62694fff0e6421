#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/core/Clock.h"
#include "platform/window/Window.h"
#include "src/app/ofApp.h"
#include "src/performance/Performance.h"

namespace test {

// Plays the application as a player does: the pointer over the painting, the panel's controls by
// their names, and frames on the test's clock. Everything goes the way a recorded performance is
// played again, so a test set up through it is in a state a player can reach. Holds nothing of its
// own: make one wherever the application and its clock are.
class Player {
 public:
  // Frames run through the window's loop when there is one, else through the application's update.
  Player(ofApp& app, platform::ManualClock& clock, platform::AppRunner* window = nullptr)
      : app_(app), clock_(clock), window_(window) {}

  void move(int x, int y) { play(PerformanceEvent::pointer(PerformanceEvent::Kind::Move, x, y)); }
  void press(int x, int y) { play(PerformanceEvent::pointer(PerformanceEvent::Kind::Press, x, y)); }
  void drag(int x, int y) { play(PerformanceEvent::pointer(PerformanceEvent::Kind::Drag, x, y)); }

  // A switch, a push button or a matrix cell, by its name ("MIDI OUT", "OCTAVES(2,0)"), set on or off
  // and raising its event as a click does. A name the panel does not have fails the test.
  void control(const std::string& name, bool on) {
    if (app_.controlledValue(name)) {
      ADD_FAILURE() << name << " is turned to a value, not switched";
      return;
    }
    play(app_.controlEvent(name, on));
  }
  // A knob or a dialer, by its name ("SPEED-RS", "TURNTABLESIZE-ND"), turned to `value`.
  void control(const std::string& name, float value) {
    PerformanceEvent event = app_.controlEvent(name, false);
    if (app_.controlledValue(name)) {
      event.value = value;
    } else if (app_.gui && app_.gui->getWidget(name)) {
      ADD_FAILURE() << name << " is switched, not turned to a value";
      return;
    }
    play(event);
  }

  // The clock moves on by `millis`, then one frame runs.
  void frame(double millis = 1000.0 * kPerformanceFrameSeconds) {
    clock_.advanceMillis(millis);
    if (window_) {
      EXPECT_TRUE(window_->frame()) << "the window has closed";
    } else {
      app_.update();
    }
  }

 private:
  void play(const PerformanceEvent& event) {
    std::string error;
    if (!app_.replayEvent(event, error)) ADD_FAILURE() << error << (app_.gui ? "" : " (no panel is built)");
  }

  ofApp& app_;
  platform::ManualClock& clock_;
  platform::AppRunner* window_;
};

}  // namespace test
