// The octave banks: listing, the loading phase, loading banks as they are switched on.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <thread>

#include "platform/core/Log.h"
#include "platform/sound/SoundSystem.h"
#include "tests/src/AppSound.h"
#include "tests/src/GatedDecoder.h"

namespace {

// The banks are switched on at the panel, as a player or a preset's recall does.
class SoundBank : public test::AppSoundTest {
 protected:
  void SetUp() override {
    test::AppSoundTest::SetUp();
    buildPanel();
  }
};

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

  switchOn({3});  // as the presets' recall at start does: waits for the end of the phase
  app_->elapsedMillis = 5000.0;
  app_->loadingPhaseStep();
  finishDecoding();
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

// Decoding runs beside the frames: the line for a bank comes in the frame that hands its last file
// over, and a player started while its file decodes starts in the frame that hands its file over,
// with the settings it has then, unless it was stopped meanwhile.
TEST_F(SoundBank, ABankDecodesBesideTheFramesAndIsReportedInTheFrameItsLastFileArrives) {
  writeSounds(112);
  setUpBank();
  test::GatedDecoder gate;
  gate.allow(14);  // bank 0
  app_->loadingPhaseStep();
  finishDecoding();
  ASSERT_TRUE(player(0, 13).isLoaded());

  switchOn({3});
  test::CoutCapture out;
  app_->loadNewOctaveBanks();
  EXPECT_EQ(out.take(), kLoading);
  EXPECT_TRUE(app_->octaveLoading);
  for (int frame = 0; frame < 5; ++frame) {
    serviceFrame();
    app_->loadNewOctaveBanks();  // asks for nothing more
  }
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(app_->octavesLoaded[3], 0);
  EXPECT_TRUE(player(3, 0).isDecoding());
  EXPECT_FALSE(player(3, 0).isLoaded());
  backend().clearEvents();
  player(3, 0).play();
  player(3, 0).setVolume(0.6f);
  player(3, 1).play();
  player(3, 1).stop();
  EXPECT_TRUE(backend().events().empty()) << "a sound still decoding is silent";

  // All but the bank's last file: the frames go on, the bank is not loaded yet.
  gate.allow(13);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!player(3, 12).isLoaded() && std::chrono::steady_clock::now() < deadline) {
    serviceFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(player(3, 12).isLoaded());
  EXPECT_TRUE(player(3, 13).isDecoding());
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(app_->octavesLoaded[3], 0);
  EXPECT_TRUE(player(3, 0).isPlaying()) << "started by its arrival";
  const auto starts = backend().eventsOf(player(3, 0).id());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].kind, test::RecordingSoundBackend::Kind::Start);
  EXPECT_FLOAT_EQ(starts[0].settings.volume, 0.6f);
  EXPECT_FALSE(player(3, 1).isPlaying()) << "stopped before its arrival";

  gate.allow(1);
  platform::SoundSystem::instance().waitForDecodes();
  EXPECT_EQ(out.take(), "");
  serviceFrame();  // the frame that hands it over
  EXPECT_EQ(out.take(), "octavesLoaded[3]: 1\n");
  EXPECT_EQ(app_->octavesLoaded, (std::vector<int>{1, 0, 0, 1, 0, 0, 0, 0}));
  serviceFrame();
  app_->loadNewOctaveBanks();
  EXPECT_EQ(out.take(), "");

  player(3, 2).play();
  EXPECT_TRUE(player(3, 2).isPlaying());
}

// Decoded sound is held within a budget: a file that would pass it is refused, named once, and the
// others are still taken.
TEST_F(SoundBank, AFileThatWouldPassTheBudgetIsRefusedWithOneLine) {
  writeSounds(14);
  // Two seconds of 8000 frames: 32000 bytes, where the others take 320 each.
  ASSERT_TRUE(test::writeSineFile(audioFile("9.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2.0, 440.0, 8000));
  platform::SoundSystem& system = platform::SoundSystem::instance();
  system.setDecodeBudget(20000);
  platform::LogCapture log;
  setUpBank();
  for (int frame = 0; frame < 3; ++frame) {
    app_->loadingPhaseStep();
    finishDecoding();
  }
  EXPECT_EQ(log.errors(), std::vector<std::string>{"SoundPlayer: loadSound(): \"" + audioFile("9.wav") +
                                                   "\" refused: its decoded sound would pass the 20000 "
                                                   "bytes held for all sounds"});
  EXPECT_FALSE(player(0, 8).isLoaded());
  EXPECT_FALSE(player(0, 8).isDecoding());
  for (int i : {0, 7, 9, 13}) EXPECT_TRUE(player(0, i).isLoaded()) << i;
  EXPECT_EQ(system.decodedBytesHeld(), 13u * 320u);

  // The room comes back as sounds go.
  app_.reset();
  EXPECT_EQ(system.decodedBytesHeld(), 0u);
}

TEST_F(SoundBank, TwoBanksSwitchedOnInOneFrameLoadInOrderWithTheirMessages) {
  writeSounds(112);
  setUpBank();
  app_->loadingPhaseStep();
  finishDecoding();
  switchOn({3, 5});

  // Each bank's line comes once its files are decoded, in a later frame.
  test::CoutCapture out;
  app_->loadNewOctaveBanks();
  EXPECT_EQ(out.take(), kLoading + kLoading);
  finishDecoding();
  EXPECT_EQ(out.take(), "octavesLoaded[3]: 1\noctavesLoaded[5]: 1\n");
  EXPECT_EQ(app_->octavesLoaded, (std::vector<int>{1, 0, 0, 1, 0, 1, 0, 0}));
  EXPECT_TRUE(player(3, 0).isLoaded());
  EXPECT_TRUE(player(5, 13).isLoaded());
  EXPECT_FALSE(player(4, 0).isLoaded());
  EXPECT_TRUE(app_->octaveLoading);

  // Switching a loaded bank off and on again loads nothing; the indication runs its 3 s.
  player().control("OCTAVES(3,0)", false);
  clock_.setSeconds(21.0);
  app_->loadNewOctaveBanks();
  player().control("OCTAVES(3,0)", true);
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
  finishDecoding();
  app_->loadingPhaseStep();
  finishDecoding();
  ASSERT_EQ(log.errors().size(), 1u);
  // Named when its bank loads, with libsndfile's reason.
  EXPECT_EQ(
      log.errors()[0].rfind("SoundPlayer: loadSound(): could not load \"" + audioFile("5.wav") + "\": ", 0),
      0u)
      << log.errors()[0];
  EXPECT_FALSE(player(0, 4).isLoaded());
  EXPECT_TRUE(player(0, 5).isLoaded());

  switchOn({1});
  test::CoutCapture out;
  app_->loadNewOctaveBanks();
  finishDecoding();
  app_->loadNewOctaveBanks();
  finishDecoding();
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
  finishDecoding();
  switchOn({0, 1, 7});
  test::CoutCapture out;
  app_->loadNewOctaveBanks();
  finishDecoding();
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
    if (e.kind == test::RecordingSoundBackend::Kind::Start) started.push_back(e.player);
    EXPECT_EQ(e.player, player(0, 13).id());  // its start, then its rise
  }
  EXPECT_EQ(started, std::vector<std::uint64_t>{player(0, 13).id()});
}

// A folder of the player's own: what is not named as a sound is left out of the listing (so it
// takes no sound's place), with one line; sounds past the 112 the banks play are named in one line.
TEST_F(SoundBank, APlayersFolderLeavesOutWhatIsNotASoundAndSaysWhatGoesUnused) {
  writeSounds(120);
  data_.write("audio/cover.jpg", "a picture");
  data_.write("audio/notes.txt", "words");
  CommandLine own;
  own.soundsFolder = data_.file("audio");
  app_->playerFiles.configure(own);
  platform::LogCapture log;
  setUpBank();
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"ofApp: \"" + data_.file("audio") +
                                          "/\": 2 entries are not named as a sound file and left out",
                                      "ofApp: \"" + data_.file("audio") +
                                          "/\" holds 120 sounds: the first 112 are played, the other 8 "
                                          "are not used"}));
  ASSERT_EQ(app_->audioDir.size(), 120u);
  EXPECT_EQ(boost::filesystem::path(app_->audioDir.getPath(119)).filename(), "120.wav");

  // The data folder's own is listed as it is.
  platform::LogCapture dataFolder;
  app_->playerFiles.configure(CommandLine());
  setUpBank();
  EXPECT_EQ(app_->audioDir.size(), 122u);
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
