// Runs the real window loop under Xvfb with a manual clock and reads the screen back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include "platform/window/Window.h"
#include "src/app/ofApp.h"
#include "tests/src/GatedDecoder.h"
#include "ui/VxToggle.h"

namespace {

class RecordingApp : public ofApp {
 public:
  void update() override {
    order.push_back("app");
    ofApp::update();
  }
  void setup() override {
    if (atSetup) atSetup();
    ofApp::setup();
  }
  std::vector<std::string> order;
  std::function<void()> atSetup;
};

class LoadingPhase : public testing::Test {
 protected:
  void SetUp() override {
    platform::setClock(&clock_);
    platform::WindowSettings settings;
    settings.frameRateCap = 0;  // the manual clock sets the pace
    runner_ = std::make_unique<platform::AppRunner>(app_, settings);
    // What the window shows while setup runs.
    app_.atSetup = [this] { shownAtSetup_ = {pixel(400, 400), pixel(1200, 700)}; };
    ASSERT_TRUE(runner_->start());
  }
  void TearDown() override { runner_.reset(); }

  void frameAt(double millis) {
    clock_.setMillis(millis);
    ASSERT_TRUE(runner_->frame());
  }

  platform::Colour pixel(int x, int y) {
    const std::vector<std::uint8_t> p = runner_->readPixels(x, y, 1, 1);
    return platform::Colour(p[0], p[1], p[2], p[3]);
  }

  static void expectNear(platform::Colour seen, platform::Colour expected) {
    EXPECT_NEAR(seen.r, expected.r, 2);
    EXPECT_NEAR(seen.g, expected.g, 2);
    EXPECT_NEAR(seen.b, expected.b, 2);
  }

  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after the window
  RecordingApp app_;
  std::unique_ptr<platform::AppRunner> runner_;
  std::vector<platform::Colour> shownAtSetup_;
};

}  // namespace

TEST_F(LoadingPhase, SplashCoversTheWindowUntilTenSecondsHavePassed) {
  ASSERT_TRUE(app_.splashImage.isAllocated());
  // On screen at once, before setup loads the rest.
  ASSERT_EQ(shownAtSetup_.size(), 2u);
  expectNear(shownAtSetup_[0], app_.splashImage.getColor(400, 400));
  expectNear(shownAtSetup_[1], app_.splashImage.getColor(1200, 700));
  ASSERT_TRUE(app_.painting.isAllocated());
  EXPECT_EQ(app_.painting.getWidth(), 805);
  EXPECT_EQ(app_.edgeMargin, 50);
  EXPECT_EQ(app_.octaveStates.size(), 8u);
  EXPECT_EQ(app_.harmonics.size(), 9u);

  for (double millis : {5000.0, 10000.0}) {
    SCOPED_TRACE(millis);
    frameAt(millis);
    EXPECT_TRUE(app_.loading);
    EXPECT_FALSE(app_.soundReady);
    expectNear(pixel(400, 400), app_.splashImage.getColor(400, 400));
    expectNear(pixel(1200, 700), app_.splashImage.getColor(1200, 700));
  }

  frameAt(10001.0);
  EXPECT_FALSE(app_.loading);
  EXPECT_TRUE(app_.soundReady);
  expectNear(pixel(400, 400), app_.painting.getColor(400, 400));
  expectNear(pixel(600, 123), app_.painting.getColor(600, 123));
}

// However long bank 0 takes to decode, the splash is up from the first frame and the frames go on.
TEST_F(LoadingPhase, TheSplashIsDrawnAndFramesGoOnWhileBankZeroDecodes) {
  test::GatedDecoder gate;  // nothing is decoded until it opens
  for (double millis : {50.0, 100.0, 5000.0}) {
    SCOPED_TRACE(millis);
    frameAt(millis);
    EXPECT_TRUE(app_.loading);
    expectNear(pixel(400, 400), app_.splashImage.getColor(400, 400));
    EXPECT_TRUE(app_.soundPlayers[0].isDecoding());
    EXPECT_TRUE(app_.soundPlayers[13].isDecoding());
  }

  gate.openAll();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  double millis = 5000.0;
  while (!app_.soundPlayers[13].isLoaded() && std::chrono::steady_clock::now() < deadline) {
    millis = std::min(millis + 1.0, 9999.0);
    frameAt(millis);
  }
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(app_.soundPlayers[i].isLoaded()) << i;
  EXPECT_TRUE(app_.loading);
  frameAt(10001.0);
  EXPECT_FALSE(app_.loading);
}

TEST_F(LoadingPhase, ListenersAroundTheApplicationRunInPriorityOrder) {
  auto& update = platform::events().update;
  const auto early = update.add([&](platform::NoArgs&) { app_.order.push_back("early"); }, 50);
  const auto panel =
      update.add([&](platform::NoArgs&) { app_.order.push_back("panel"); }, platform::kPriorityPanel);
  frameAt(100.0);
  update.remove(early);
  update.remove(panel);
  EXPECT_EQ(app_.order, (std::vector<std::string>{"early", "app", "panel"}));
}

// --preset N: the preset's octaves come on as the phase ends, as a click on its load cell would.
TEST_F(LoadingPhase, APresetAskedForIsRecalledAsThePhaseEnds) {
  ASSERT_GE(app_.presetTable.size(), 3u);
  app_.presetTable[2] = {0, 1, 0, 0, 1, 0, 0, 0};
  app_.presetAtStart = 2;
  frameAt(5000.0);
  EXPECT_NE(app_.octaveStates, app_.presetTable[2]) << "recalled during the phase";
  frameAt(10001.0);
  EXPECT_FALSE(app_.loading);
  EXPECT_EQ(app_.octaveStates, app_.presetTable[2]);
  auto lit = [&](const std::string& name) {
    auto* cell = dynamic_cast<VxToggle*>(app_.gui->getWidget(name));
    return cell && cell->getValue();
  };
  EXPECT_TRUE(lit("PRESETS(2,1)"));
  EXPECT_TRUE(lit("OCTAVES(4,0)"));
  EXPECT_FALSE(lit("OCTAVES(0,0)"));
  EXPECT_EQ(app_.presetAtStart, -1);
}
