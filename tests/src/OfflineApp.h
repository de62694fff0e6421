#pragma once

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/sound/SoundSystem.h"

namespace test {

// For tests that play the application offline: a fresh platform state on a manual clock, the
// offline mixer (nothing heard, everything mixed when asked), and the log kept.
class OfflineAppTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::setClock(&clock_);
    platform::SoundSystem::instance().setBackend(
        platform::makeOpenAlSoundBackend(platform::SoundOutput::Offline));
  }
  void TearDown() override { platform::SoundSystem::instance().shutdown(); }

  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after the log it holds
  platform::LogCapture log_;
};

}  // namespace test
