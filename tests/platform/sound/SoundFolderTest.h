#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <boost/filesystem.hpp>
#include <string>

#include "platform/sound/SoundPlayer.h"
#include "platform/sound/SoundSystem.h"
#include "support/RecordingSoundBackend.h"
#include "support/SoundFixtures.h"

namespace test {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// A folder of its own holding a short tone, and the sound system recording what it would play.
class SoundFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("vireplex-sound-%%%%%%");
    boost::filesystem::create_directories(root_);
    tone_ = file("tone.wav");
    ASSERT_TRUE(test::writeSineFile(tone_, kWav16, 1, 0.1));
  }
  void TearDown() override { boost::filesystem::remove_all(root_); }

  std::string file(const std::string& name) const { return (root_ / name).string(); }
  test::RecordingSoundBackend& backend() { return sound_.backend(); }
  static platform::SoundSystem& sys() { return platform::SoundSystem::instance(); }

  // Loads with the settings every bank player gets.
  static void prepare(platform::SoundPlayer& p, const std::string& path) {
    p.load(path);
    p.setVolume(0.75f);
    p.setMultiPlay(false);
    p.setLoop(true);
    p.setSpeed(1.0f);
    p.setPan(0.5f);
  }

  boost::filesystem::path root_;
  std::string tone_;
  test::ScopedRecordingSound sound_;
};

}  // namespace test
