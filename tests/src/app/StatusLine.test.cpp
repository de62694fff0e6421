// What went wrong, where the player can see it: for six seconds, newest on top, two at most.
#include "src/app/StatusLine.h"

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"

namespace {

using Lines = std::vector<std::string>;

TEST(StatusLine, ShowsEachLineForSixSecondsNewestFirstAndTwoAtMost) {
  StatusLine status;
  EXPECT_EQ(status.showing(0.0), Lines{});
  status.take("first", 10.0);
  status.take("second", 12.0);
  EXPECT_EQ(status.showing(12.5), (Lines{"second", "first"}));
  status.take("third", 13.0);
  EXPECT_EQ(status.showing(13.0), (Lines{"third", "second"}));
  EXPECT_EQ(status.showing(17.99), (Lines{"third", "second"}));
  EXPECT_EQ(status.showing(18.0), (Lines{"third"}));
  EXPECT_EQ(status.showing(19.0), Lines{});
}

TEST(StatusLine, TakesTheWarningsAndErrorsLoggedWhileItWatches) {
  platform::ManualClock clock;
  platform::PlatformScope scope;  // ends before the clock it was given
  platform::setClock(&clock);
  platform::LogCapture console;  // what the terminal gets goes on as before
  clock.setSeconds(4.0);
  StatusLine status;
  platform::logWarning("ofApp", "before watching");
  status.watchLog();
  platform::logNotice("ofApp", "a notice");
  platform::logWarning("SoundSystem", "no sound device: running silently");
  platform::logError("presets.xml file did not load!", "");
  EXPECT_EQ(status.showing(4.0),
            (Lines{"presets.xml file did not load!", "no sound device: running silently"}));
  status.stopWatching();
  platform::logError("ofApp", "after watching");
  EXPECT_EQ(status.showing(4.0).front(), "presets.xml file did not load!");
  EXPECT_EQ(console.lines().size(), 5u);
}

}  // namespace
