// Input between frames, in the real window loop under Xvfb: what the stages do with it, and when,
// against the test's manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include "platform/midi/MidiIn.h"
#include "platform/window/Window.h"
#include "resources/PaintingLayout.h"
#include "src/app/ofApp.h"
#include "support/FedMidiInput.h"
#include "tests/src/Player.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

class CountingApp : public ofApp {
 public:
  void update() override {
    ++updates;
    updatedAt = SteadyClock::now();
    ofApp::update();
  }
  int updates = 0;
  SteadyClock::time_point updatedAt;
};

class InputAsItArrives : public testing::Test {
 protected:
  void SetUp() override {
    platform::setClock(&clock_);
    platform::WindowSettings settings;
    settings.frameRateCap = frameRateCap_;
    runner_ = std::make_unique<platform::AppRunner>(app_, settings);
    ASSERT_TRUE(runner_->start());
    frameAt(10001.0);  // past the loading phase
    ASSERT_FALSE(app_.loading);
    ASSERT_TRUE(app_.mouseMode);
    player_.move(resources::kPaintingAreas[0].x, resources::kPaintingAreas[0].y);
    frameAt(10018.0);
    ASSERT_EQ(app_.colourIndex, resources::kPaintingAreas[0].index);
  }
  void TearDown() override { runner_.reset(); }

  void frameAt(double millis) {
    clock_.setMillis(millis);
    ASSERT_TRUE(runner_->frame());
  }

  double frameRateCap_ = 0.0;  // the manual clock sets the pace
  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after the window
  CountingApp app_;
  std::unique_ptr<platform::AppRunner> runner_;
  test::Player player_{app_, clock_, nullptr};
};

}  // namespace

TEST_F(InputAsItArrives, AChangeBetweenFramesRunsTheStagesAtOnceAndEachFrameHasOneUpdate) {
  const auto& second = resources::kPaintingAreas[1];
  const auto& third = resources::kPaintingAreas[2];

  // The move's colour is matched and switched to as the move comes, and the next frame only draws.
  clock_.setMillis(10030.0);
  const int updates = app_.updates;
  player_.move(second.x, second.y);
  runner_->takeInput();
  EXPECT_EQ(app_.updates, updates + 1);
  EXPECT_EQ(app_.colourIndex, second.index);
  EXPECT_DOUBLE_EQ(app_.frameSeconds, 10.030);

  // Another change before that frame is drawn waits for it, and is acted on once it is drawn.
  clock_.setMillis(10033.0);
  player_.move(third.x, third.y);
  runner_->takeInput();
  EXPECT_EQ(app_.updates, updates + 1);
  EXPECT_EQ(app_.colourIndex, second.index);
  frameAt(10035.0);
  EXPECT_EQ(app_.updates, updates + 1) << "the frame drew what the input's update did";
  runner_->takeInput();
  EXPECT_EQ(app_.updates, updates + 2);
  EXPECT_EQ(app_.colourIndex, third.index);
  frameAt(10052.0);
  EXPECT_EQ(app_.updates, updates + 2);

  // A move that leaves the colour as it was, and no input at all, wait for the frame.
  clock_.setMillis(10060.0);
  player_.move(third.x, third.y);
  runner_->takeInput();
  runner_->takeInput();
  EXPECT_EQ(app_.updates, updates + 2);
  frameAt(10069.0);
  EXPECT_EQ(app_.updates, updates + 3);
}

TEST_F(InputAsItArrives, AnAnimatedModeSamplesOnceAFrameWhateverComesBetween) {
  player_.control("HORIZONTAL", true);
  frameAt(10035.0);
  ASSERT_FALSE(app_.mouseMode);
  const int updates = app_.updates;
  for (int frame = 1; frame <= 5; ++frame) {
    clock_.advanceMillis(10.0);
    const auto& area = resources::kPaintingAreas[frame];
    player_.move(area.x, area.y);
    player_.press(area.x, area.y);
    runner_->takeInput();
    EXPECT_EQ(app_.updates, updates + frame - 1) << "between frames " << frame;
    frameAt(10035.0 + 20.0 * frame);
    EXPECT_EQ(app_.updates, updates + frame);
  }
}

// A loop at one frame a second, which waits long between frames.
class SlowLoop : public InputAsItArrives {
 protected:
  SlowLoop() { frameRateCap_ = 1.0; }
};

// A controller's message wakes the loop while it waits for the next frame, and its update runs then.
TEST_F(SlowLoop, AMidiMessageWakesTheWaitingLoop) {
  auto port = std::make_unique<test::FedMidiInput>();
  test::FedMidiInput* fed = port.get();
  app_.midiIn.setBackend(std::move(port));
  app_.keyPressed('L');  // opens the input and learns; again to stop learning, the input stays
  app_.keyPressed('L');
  ASSERT_TRUE(app_.midiIn.isOpen());

  const int updates = app_.updates;
  SteadyClock::time_point sent;
  std::thread input([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sent = SteadyClock::now();
    fed->feed({0xB0, 7, 100});
  });
  frameAt(10100.0);  // draws, then waits a second for the next frame
  input.join();
  ASSERT_EQ(app_.updates, updates + 2) << "the frame's own update and the message's";
  EXPECT_GE(app_.updatedAt, sent);
  EXPECT_LT(app_.updatedAt - sent, std::chrono::milliseconds(500))
      << "acted on before the next frame was due";
  EXPECT_FALSE(app_.midiIn.waiting());
}
