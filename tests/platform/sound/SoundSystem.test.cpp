// The mixer behind every player: its voices, its cache of decoded sounds, stopping and shutting down,
// and running without a device.
#include "platform/sound/SoundSystem.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/sound/SoundPlayer.h"
#include "support/RecordingSoundBackend.h"
#include "support/SoundFixtures.h"
#include "tests/platform/sound/SoundFolderTest.h"

namespace fs = boost::filesystem;
using platform::SoundPlayer;
using platform::SoundSystem;
using test::RecordingSoundBackend;
using Kind = RecordingSoundBackend::Kind;

namespace {

using SoundSystemTest = test::SoundFolderTest;
using test::kWav16;

TEST_F(SoundSystemTest, ANewSoundTakesAFadingVoiceBeforeAPlayingOne) {
  // Without this the first voice's fade could end before the pool is full, leaving a free voice
  // and nothing to take.
  backend().holdFades(true);
  std::vector<SoundPlayer> players(platform::kMaxSoundVoices);
  for (auto& p : players) prepare(p, tone_);
  players[0].play();
  players[0].play();  // its first start fades on the first voice
  // Player 0 holds two voices, one of them fading, and the loop starts all the others except the
  // last player. That is 2 + (kMaxSoundVoices - 2), exactly a full pool.
  for (int i = 1; i < platform::kMaxSoundVoices - 1; ++i) players[i].play();
  EXPECT_EQ(sys().stats().activeVoices, platform::kMaxSoundVoices);
  // Read before the events are cleared: the first event is the start of the voice that now fades.
  const int fadingVoice = backend().events()[0].voice;

  backend().clearEvents();
  players.back().play();
  ASSERT_EQ(backend().events().size(), 1u) << "a fading voice is taken as it is, nothing else stops";
  EXPECT_EQ(backend().events()[0].kind, Kind::Start);
  EXPECT_EQ(backend().events()[0].voice, fadingVoice);
  // Player 0 still counts as playing, since only its old tail was taken and its second voice goes
  // on.
  for (const auto& p : players) EXPECT_TRUE(p.isPlaying());
  EXPECT_EQ(sys().stats().fadingVoices, 0);
}

TEST_F(SoundSystemTest, ThirtyThirdVoiceTakesTheOneThatHasPlayedLongest) {
  std::vector<SoundPlayer> players(platform::kMaxSoundVoices + 1);
  for (auto& p : players) prepare(p, tone_);
  for (int i = 0; i < platform::kMaxSoundVoices; ++i) players[i].play();
  EXPECT_EQ(sys().stats().activeVoices, platform::kMaxSoundVoices);

  // Restarting player 0 makes it the newest, so player 1 has now played longest.
  players[0].play();
  // Drops the events of the restart too, so what follows belongs to the last player alone.
  backend().clearEvents();
  players.back().play();

  const auto& events = backend().events();
  // The taken voice is stopped in player 1's name first, then started for the new player under the
  // same voice number.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::Stop);
  EXPECT_EQ(events[0].player, players[1].id());
  EXPECT_EQ(events[1].kind, Kind::Start);
  EXPECT_EQ(events[1].player, players.back().id());
  EXPECT_EQ(events[1].voice, events[0].voice);
  EXPECT_FALSE(players[1].isPlaying());
  EXPECT_TRUE(players[0].isPlaying());
  EXPECT_TRUE(players.back().isPlaying());
  EXPECT_EQ(sys().stats().activeVoices, platform::kMaxSoundVoices);
}

TEST_F(SoundSystemTest, EndedVoicesAreFreedSoNothingIsTaken) {
  std::vector<SoundPlayer> players(platform::kMaxSoundVoices + 1);
  for (auto& p : players) {
    prepare(p, tone_);
    // prepare() turns looping on, and a looping sound would not come to an end by itself.
    p.setLoop(false);
  }
  for (int i = 0; i < platform::kMaxSoundVoices; ++i) players[i].play();
  // Each play so far made exactly one start, so event 5 belongs to player 5.
  const int ended = backend().events()[5].voice;
  backend().finishVoice(ended);
  // The player reports the end at once, before update() has run. The voice count is checked only
  // after it.
  EXPECT_FALSE(players[5].isPlaying());
  sys().update();
  EXPECT_EQ(sys().stats().activeVoices, platform::kMaxSoundVoices - 1);

  backend().clearEvents();
  players.back().play();
  ASSERT_EQ(backend().events().size(), 1u) << "no voice is stopped when one is free";
  EXPECT_EQ(backend().events()[0].voice, ended);
  EXPECT_TRUE(players[0].isPlaying());
}

TEST_F(SoundSystemTest, StopAllSilencesEveryPlayer) {
  std::vector<SoundPlayer> players(3);
  for (auto& p : players) {
    prepare(p, tone_);
    p.play();
  }
  backend().clearEvents();
  sys().stopAll();
  // One event for each of the three voices.
  EXPECT_EQ(backend().events().size(), 3u);
  for (const auto& p : players) EXPECT_FALSE(p.isPlaying());
  EXPECT_EQ(sys().stats().activeVoices, 0);
}

TEST_F(SoundSystemTest, RepeatedLoadsShareOneDecodedSound) {
  // The counter belongs to the one shared sound system and keeps growing across tests, so only
  // differences from here mean anything.
  const auto before = sys().stats().decodes;
  std::vector<SoundPlayer> players(3);
  // One player reloading its own file (the loading phase does it every frame).
  for (int frame = 0; frame < 50; ++frame) prepare(players[0], tone_);
  EXPECT_EQ(sys().stats().decodes - before, 1u);
  for (int frame = 0; frame < 50; ++frame) {
    for (auto& p : players) prepare(p, tone_);
  }
  // That makes 200 loads of an unchanged file by three players, and still the single decode from
  // the first.
  EXPECT_EQ(sys().stats().decodes - before, 1u);
  EXPECT_EQ(backend().liveBuffers(), 1u);
  for (const auto& p : players) EXPECT_TRUE(p.isLoaded());

  // A file that changed on disk is decoded anew; the players still on the old sound keep it.
  ASSERT_TRUE(test::writeSineFile(tone_, kWav16, 1, 0.2));
  players[0].load(tone_);
  // The new length of 0.2 s makes the file differ in size as well. Player 0 moves to the new sound
  // while players 1 and 2 hold the old one, hence two buffers.
  EXPECT_EQ(sys().stats().decodes - before, 2u);
  EXPECT_EQ(backend().liveBuffers(), 2u);

  // The device copy goes with the last player holding it.
  players[1].unload();
  // Player 2 still holds the old sound, so its buffer has to stay.
  EXPECT_EQ(backend().liveBuffers(), 2u);
  players[2].load(tone_);
  // Player 2 was the last holder of the old sound, so that buffer goes. It joins player 0 on the
  // new one, and the decode count stays at 2.
  EXPECT_EQ(backend().liveBuffers(), 1u);
  EXPECT_EQ(sys().stats().decodes - before, 2u);
}

TEST_F(SoundSystemTest, ShutdownIsFinalIdempotentAndSafeWithLivePlayers) {
  // Held by pointer so that the player can be destroyed below, after the shutdown.
  auto p = std::make_unique<SoundPlayer>();
  prepare(*p, tone_);
  p->play();
  sys().shutdown();
  sys().shutdown();
  EXPECT_EQ(backend().closes(), 1);
  EXPECT_EQ(backend().liveBuffers(), 0u);
  EXPECT_FALSE(p->isPlaying());
  // The device buffers are gone, yet the player keeps its loaded state: being loaded does not
  // depend on a device.
  EXPECT_TRUE(p->isLoaded());

  backend().clearEvents();
  p->play();
  p->setVolume(0.1f);
  p->stop();
  SoundPlayer late;
  // Loading still works after the shutdown; only playback does nothing.
  EXPECT_TRUE(late.load(tone_));
  late.play();
  p.reset();
  // Checked after the reset, so it also covers the destructor of a player that outlives the
  // device.
  EXPECT_TRUE(backend().events().empty());
  EXPECT_EQ(backend().opens(), 1) << "nothing reopens the device after shutdown";
}

TEST(SoundWithoutDevice, SaysSoOnceLoadsAndStaysSilent) {
  const auto root = fs::temp_directory_path() / fs::unique_path("vireplex-silent-%%%%%%");
  fs::create_directories(root);
  const std::string a = (root / "a.wav").string();
  const std::string b = (root / "b.flac").string();
  ASSERT_TRUE(test::writeSineFile(a, kWav16, 1, 0.1));
  ASSERT_TRUE(test::writeSineFile(b, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 0.1));
  {
    // The inner block ends before the folder is removed, and the players, declared after the
    // backend, are destroyed before it.
    test::ScopedRecordingSound sound(false);
    platform::LogCapture log;
    const auto before = SoundSystem::instance().stats().decodes;
    SoundPlayer pa, pb;
    for (int frame = 0; frame < 20; ++frame) {
      EXPECT_TRUE(pa.load(a));
      EXPECT_TRUE(pb.load(b));
      pa.setLoop(true);
      pa.setPan(0.5f);
      pa.play();
      pb.play();
      SoundSystem::instance().update();
      SoundSystem::instance().stopAll();
    }
    // Across 20 rounds of loads, plays and updates the whole log is this one line, so neither the
    // players nor repeated plays add to it.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "SoundSystem: no sound device: running silently");
    EXPECT_TRUE(pa.isLoaded());
    EXPECT_TRUE(pb.isLoaded());
    EXPECT_FALSE(pa.isPlaying());
    // Two files, one decode each, for 40 loads.
    EXPECT_EQ(SoundSystem::instance().stats().decodes - before, 2u) << "reloads stay cheap without a device";
    EXPECT_TRUE(sound.backend().events().empty());
    // The device is tried once, not again at every play().
    EXPECT_EQ(sound.backend().opens(), 1);
  }
  fs::remove_all(root);
}

}  // namespace
