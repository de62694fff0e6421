/*
 * Drives a fade timer from a clock set by hand, so each reading falls at a chosen second and the
 * expected value can be worked out on paper. The value climbs from 0 to 1 after fadeIn and drops
 * back after fadeOut, over the lengths given to setDurations. The clock has to be moved before the
 * timer is called, since the timer takes the current time from the platform.
 */
#include "src/instrument/FadeTimer.h"

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/Platform.h"

class FadeTimerTest : public testing::Test {
 protected:
  void SetUp() override { platform::setClock(&clock_); }
  void at(double seconds) { clock_.setSeconds(seconds); }
  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given
  FadeTimer timer_;
};

TEST_F(FadeTimerTest, FreshTimerIsZeroAndNotFadedIn) {
  at(5.0);
  EXPECT_EQ(timer_.getValue(), 0.0);
  EXPECT_FALSE(timer_.isFadedIn());
}

TEST_F(FadeTimerTest, RiseIsLinearAndRepeatedFadeInDoesNotRestartIt) {
  timer_.setDurations(0.5, 0.5);
  at(20.0);
  timer_.fadeIn();
  at(20.125);
  timer_.fadeIn();
  at(20.25);
  // 0.25 s of a 0.5 s rise gives 0.5. Had the second fadeIn restarted it at 20.125, the value
  // would be 0.25.
  EXPECT_NEAR(timer_.getValue(), 0.5, 1e-6);
  EXPECT_FALSE(timer_.isFadedIn());
  at(20.49);
  EXPECT_FALSE(timer_.isFadedIn());
  at(20.5);
  EXPECT_TRUE(timer_.isFadedIn());
  at(21.7);
  timer_.fadeIn();  // clamped at 1: stays at 1
  EXPECT_EQ(timer_.getValue(), 1.0);
}

TEST_F(FadeTimerTest, CompletedRiseStaysFadedInUnderPerFrameFadeIn) {
  // The stages call fadeIn on every frame until isFadedIn; rounding must not hold the rise open.
  timer_.setDurations(0.2, 0.2);
  int frame = 0;
  for (; frame < 600; ++frame) {
    at(20.0 + frame / 60.0);
    timer_.fadeIn();
    if (timer_.isFadedIn()) break;
  }
  EXPECT_EQ(frame, 12);  // 0.2 s at 60 frames per second
  for (; frame < 600; ++frame) {
    at(20.0 + frame / 60.0);
    timer_.fadeIn();
    ASSERT_TRUE(timer_.isFadedIn()) << "frame " << frame;
  }
}

TEST_F(FadeTimerTest, FallStartsFromTheValueReachedAndReversesWithoutAJump) {
  timer_.setDurations(0.5, 0.5);
  at(10.0);
  timer_.fadeIn();
  at(30.0);
  timer_.fadeOut();
  at(30.125);
  EXPECT_NEAR(timer_.getValue(), 0.75, 1e-6);
  at(30.5);
  EXPECT_EQ(timer_.getValue(), 0.0);

  at(40.0);
  timer_.fadeIn();
  at(40.5);
  timer_.fadeOut();
  at(40.3 + 0.5);  // fell to 0.4
  EXPECT_NEAR(timer_.getValue(), 0.4, 1e-5);
  // Turning round at 0.4 leaves 0.6 of the rise to do, which takes 0.6 * 0.5 = 0.3 s. So the timer
  // is still short of the top after 0.29 s.
  timer_.fadeIn();
  EXPECT_NEAR(timer_.getValue(), 0.4, 1e-5);
  at(40.8 + 0.29);
  EXPECT_FALSE(timer_.isFadedIn());
  at(40.8 + 0.3);
  EXPECT_TRUE(timer_.isFadedIn());
}

TEST_F(FadeTimerTest, StartBeforeTheClockCanWindBackBehavesAsNeverStarted) {
  timer_.setDurations(3.0, 3.0);
  at(5.0);
  timer_.fadeIn();
  at(6.0);
  timer_.fadeOut();  // startTime = 6 - (1 - 1/3) * 3 = 4 > 0: still running
  EXPECT_GT(timer_.getValue(), 0.0);
  FadeTimer early;
  early.setDurations(3.0, 3.0);
  at(0.0);
  early.fadeIn();  // startTime 0: never started
  at(1.0);
  // A rise under way would read 1/3 after one of its three seconds; the start time of 0 makes it
  // read 0 instead.
  EXPECT_EQ(early.getValue(), 0.0);
}
