// The octave banks: listing, the loading phase, loading banks as they are switched on.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "platform/Log.h"
#include "platform/SoundSystem.h"
#include "support/AppSound.h"

namespace {

using SoundBank = AppSoundTest;

const std::string kLoading = "loading sound files for new octaves\n";

}  // namespace

TEST_F(SoundBank, SetUpListsTheFolderAndTheLoadingPhaseLoadsOnlyBankZero) {
  writeSounds(112);
  data_.write("audio/.hidden", "not listed");
  std::string out;
  setUpBank(&out);
  const std::string folder = boost::filesystem::canonical(data_.file("audio")).string();
  EXPECT_EQ(out, "audio.getAbsolutePath(): " + folder + "\n");
  ASSERT_EQ(app_->soundPlayers.size(), 112u);

  app_->octaveStates[3] = 1;  // switched on by the presets: waits for the end of the phase
  app_->elapsedMillis = 5000.0;
  app_->loadingPhaseStep();
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(player(0, i).isLoaded()) << i;
  EXPECT_EQ(boost::filesystem::path(player(0, 9).path()).filename(), "10.wav");
  EXPECT_FALSE(player(1, 0).isLoaded());
  EXPECT_FALSE(player(3, 0).isLoaded());
  EXPECT_EQ(app_->octavesLoaded, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));

  // Every frame of the phase loads bank 0 again, from what is already decoded.
  const auto decodes = platform::SoundSystem::instance().stats().decodes;
  app_->loadingPhaseStep();
  EXPECT_EQ(platform::SoundSystem::instance().stats().decodes, decodes);
  EXPECT_TRUE(player(0, 13).isLoaded());

  app_->loadOctaveBank(1);
  EXPECT_EQ(boost::filesystem::path(player(1, 0).path()).filename(), "15.wav");
}

TEST_F(SoundBank, TwoBanksSwitchedOnInOneFrameLoadInOrderWithTheirMessages) {
  writeSounds(112);
  setUpBank();
  app_->loadingPhaseStep();
  app_->octaveStates[3] = app_->octaveStates[5] = 1;

  CoutCapture out;
  app_->loadNewOctaveBanks();
  EXPECT_EQ(out.take(), kLoading + "octavesLoaded[3]: 1\n" + kLoading + "octavesLoaded[5]: 1\n");
  EXPECT_EQ(app_->octavesLoaded, (std::vector<int>{1, 0, 0, 1, 0, 1, 0, 0}));
  EXPECT_TRUE(player(3, 0).isLoaded());
  EXPECT_TRUE(player(5, 13).isLoaded());
  EXPECT_FALSE(player(4, 0).isLoaded());
  EXPECT_TRUE(app_->octaveLoading);

  // Switching a loaded bank off and on again loads nothing; the indication runs its 3 s.
  app_->octaveStates[3] = 0;
  clock_.setSeconds(21.0);
  app_->loadNewOctaveBanks();
  app_->octaveStates[3] = 1;
  clock_.setSeconds(22.9);
  app_->loadNewOctaveBanks();
  EXPECT_EQ(out.take(), "");
  EXPECT_TRUE(app_->octaveLoading);
  clock_.setSeconds(23.0);
  app_->loadNewOctaveBanks();
  EXPECT_FALSE(app_->octaveLoading);
  EXPECT_FALSE(app_->octaveLoadRequest);
}

// A file that cannot be read is reported once: neither the loading phase nor a bank switched on
// tries it again on every frame.
TEST_F(SoundBank, AFileThatCannotBeReadIsTriedAndReportedOnce) {
  writeSounds(112);
  data_.write("audio/5.wav", "not a sound");   // in bank 0
  data_.write("audio/28.wav", "not a sound");  // the last of bank 1
  platform::LogCapture log;
  setUpBank();
  for (int frame = 0; frame < 3; ++frame) app_->loadingPhaseStep();
  EXPECT_EQ(log.errors(), std::vector<std::string>{"SoundPlayer: loadSound(): could not load \"" +
                                                   audioFile("5.wav") + "\""});
  EXPECT_FALSE(player(0, 4).isLoaded());
  EXPECT_TRUE(player(0, 5).isLoaded());

  app_->octaveStates[1] = 1;
  CoutCapture out;
  app_->loadNewOctaveBanks();
  app_->loadNewOctaveBanks();
  EXPECT_EQ(out.take(), kLoading);  // tried once; not reported loaded, its last file failed
  EXPECT_EQ(app_->octavesLoaded[1], 1);
  EXPECT_EQ(log.errors().size(), 2u);
  EXPECT_TRUE(log.contains("loadSound(): could not load \"" + audioFile("28.wav") + "\""));
  EXPECT_TRUE(player(1, 12).isLoaded());
  EXPECT_FALSE(player(1, 13).isLoaded());
}

TEST_F(SoundBank, AShortFolderLeavesTheMissingSoundsSilent) {
  writeSounds(20);  // bank 0 and 6 sounds of bank 1
  platform::LogCapture log;
  setUpBank();
  ASSERT_EQ(app_->soundPlayers.size(), 112u);
  EXPECT_TRUE(log.contains("holds 20 entries")) << testing::PrintToString(log.lines());

  app_->loadingPhaseStep();
  app_->octaveStates = {1, 1, 0, 0, 0, 0, 0, 1};
  CoutCapture out;
  app_->loadNewOctaveBanks();
  app_->loadNewOctaveBanks();                  // nothing more can come: no second attempt
  EXPECT_EQ(out.take(), kLoading + kLoading);  // neither bank has its last file
  EXPECT_TRUE(player(1, 5).isLoaded());
  EXPECT_FALSE(player(1, 6).isLoaded());

  // Sound 13 exists in bank 0 only; banks 1 and 7 stay silent.
  app_->painting.allocate(805, 800, platform::ImageType::Colour);
  app_->colourIndex = 13;
  app_->targetVolume = 0.5f;
  app_->updatePlayback();
  std::vector<std::uint64_t> started;
  for (const auto& e : backend().events()) {
    if (e.kind == testing_support::RecordingSoundBackend::Kind::Start) started.push_back(e.player);
    EXPECT_EQ(e.player, player(0, 13).id());  // its start, then its rise
  }
  EXPECT_EQ(started, std::vector<std::uint64_t>{player(0, 13).id()});
}

TEST(ActiveOctaves, OnlyAnEntryOfOneCountsAsOn) {
  struct Case {
    std::vector<int> states;
    bool expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, false},
      {{0, 2, 0, 0, -1, 0, 0, 0}, false},
      {{0, 0, 0, 0, 0, 0, 0, 1}, true},
  };
  for (const Case& c : cases) {
    ofApp app;
    app.octaveStates = c.states;
    app.anyOctaveActive = !c.expected;
    app.updateActiveOctaves();
    EXPECT_EQ(app.anyOctaveActive, c.expected) << testing::PrintToString(c.states);
  }
}
