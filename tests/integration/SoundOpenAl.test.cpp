// The sound player on the real OpenAL Soft, whose wave-writer driver records the mix to a file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/Log.h"
#include "platform/SoundPlayer.h"
#include "platform/SoundSystem.h"
#include "support/ChildProcess.h"
#include "support/SoundFixtures.h"

namespace fs = boost::filesystem;
using platform::SoundPlayer;
using platform::SoundSystem;

namespace {

// OpenAL Soft reads its configuration once, at the first device open, so the file is written
// and named once per process, before any device is opened.
const fs::path& workFolder() {
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / fs::unique_path("vireplex-openal-%%%%%%");
    fs::create_directories(f);
    std::ofstream((f / "alsoft.conf").string())
        << "[general]\ndrivers=wave\n[wave]\nfile=" << (f / "out.wav").string() << "\n";
    ::setenv("ALSOFT_CONF", (f / "alsoft.conf").c_str(), 1);
    std::atexit([] { fs::remove_all(workFolder()); });
    return f;
  }();
  return folder;
}

class SoundOpenAl : public testing::Test {
 protected:
  void SetUp() override {
    workFolder();
    // A fresh device session: each one rewrites out.wav from its start.
    SoundSystem::instance().setBackend(nullptr);
  }
  void TearDown() override { SoundSystem::instance().setBackend(nullptr); }

  static std::string path(const std::string& name) { return (workFolder() / name).string(); }

  // Seconds of sound the wave writer has put in `file` so far, from its size and the byte rate in its
  // header (the header itself, at most 100 bytes, is not counted).
  static double secondsWritten(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[32] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    const double byteRate = header[28] | header[29] << 8 | header[30] << 16 | header[31] << 24;
    boost::system::error_code ec;
    const double bytes = static_cast<double>(fs::file_size(file, ec));
    return byteRate > 0 && !ec ? (bytes - 100) / byteRate : 0;
  }
};

TEST_F(SoundOpenAl, PanPlacesTheSoundInTheRecordedStereoField) {
  struct Case {
    const char* file;
    int channels;
    float pan;
    bool leftHeard;
    bool rightHeard;
  };
  const Case cases[] = {
      {"left.wav", 1, -1.0f, true, false},
      {"right.wav", 2, 1.0f, false, true},
      {"centre.wav", 1, 0.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SoundSystem::instance().setBackend(nullptr);
    ASSERT_TRUE(testing_support::writeSineFile(path(c.file), SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.channels,
                                               0.25, 441.0));
    SoundPlayer player;
    ASSERT_TRUE(player.load(path(c.file)));
    ASSERT_TRUE(SoundSystem::instance().hasDevice())
        << "the wave writer did not open; was OpenAL used before ALSOFT_CONF was set?";
    player.setVolume(1.0f);
    player.setLoop(true);  // the 0.25 s file repeats for the whole recording
    player.setPan(c.pan);
    const double silentLead = secondsWritten(path("out.wav"));
    player.play();
    EXPECT_TRUE(player.isPlaying());
    // Half a second of it recorded, however slowly the machine mixes, and the silence from the
    // device's opening to the start a small part of the recording.
    const double enough = std::max(silentLead + 0.5, 4 * silentLead);
    EXPECT_TRUE(
        test::waitFor([&] { return secondsWritten(path("out.wav")) >= enough; }, std::chrono::seconds(30)));
    SoundSystem::instance().update();
    EXPECT_TRUE(player.isPlaying()) << "a looping sound keeps playing";
    SoundSystem::instance().shutdown();

    const auto levels = testing_support::measureChannels(path("out.wav"));
    ASSERT_TRUE(levels.ok);
    ASSERT_EQ(levels.channels, 2);
    EXPECT_GT(levels.frames, 44100 / 4);
    // A half-scale sine is 0.35 RMS; some of the recording is the silence before the start.
    const double heard = 0.1, silent = 1e-4;
    EXPECT_TRUE(c.leftHeard ? levels.leftRms > heard : levels.leftRms < silent) << "left " << levels.leftRms;
    EXPECT_TRUE(c.rightHeard ? levels.rightRms > heard : levels.rightRms < silent)
        << "right " << levels.rightRms;
    if (c.leftHeard && c.rightHeard) {
      EXPECT_NEAR(levels.leftRms / levels.rightRms, 1.0, 0.02);
    }
  }
}

TEST_F(SoundOpenAl, StopSilencesAndAShortSoundEndsByItself) {
  ASSERT_TRUE(testing_support::writeSineFile(path("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.05));
  SoundPlayer looping, once;
  ASSERT_TRUE(looping.load(path("short.wav")));
  ASSERT_TRUE(once.load(path("short.wav")));
  looping.setLoop(true);
  looping.play();
  once.play();
  looping.stop();
  EXPECT_FALSE(looping.isPlaying());
  // 0.05 s of sound: wait for its end rather than guess a delay.
  EXPECT_TRUE(test::waitFor([&once] { return !once.isPlaying(); }, std::chrono::seconds(30)));
  SoundSystem::instance().update();
  EXPECT_EQ(SoundSystem::instance().stats().activeVoices, 0);
}

TEST_F(SoundOpenAl, CorruptFileAndFolderEntryCannotBeLoaded) {
  {
    std::ofstream corrupt(path("corrupt.wav"), std::ios::binary);
    std::mt19937 random(11);
    for (int i = 0; i < 8192; ++i) corrupt.put(static_cast<char>(random()));
  }
  fs::create_directories(workFolder() / "entry.wav");
  for (const std::string name : {"corrupt.wav", "entry.wav"}) {
    platform::LogCapture log;
    SoundPlayer player;
    EXPECT_FALSE(player.load(path(name)));
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"SoundPlayer: loadSound(): could not load \"" + path(name) + "\""});
    EXPECT_FALSE(player.isLoaded());
    player.setLoop(true);
    player.play();
    EXPECT_FALSE(player.isPlaying());
  }
}

}  // namespace
