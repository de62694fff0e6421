/*
 * Checks players, the shared sound system and file decoding without a real device: a recording
 * backend takes the place of the output and keeps a list of start, update and stop events. A
 * player holds settings and a loaded sound; play() asks the system for a voice, and the tests read
 * the outcome from the events and the system's counters. Some tests hold fades or end voices by
 * hand through the backend, then call update() before reading the counters. The system is one
 * instance for the process, so decode counts are compared with a value taken beforehand.
 */
#include "platform/SoundPlayer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <fstream>
#include <random>

#include "platform/DataPath.h"
#include "platform/Log.h"
#include "platform/SoundSystem.h"
#include "support/RecordingSoundBackend.h"
#include "support/SoundFixtures.h"

namespace fs = boost::filesystem;
using platform::SoundPlayer;
using platform::SoundSystem;
using testing_support::RecordingSoundBackend;
using Kind = RecordingSoundBackend::Kind;

namespace {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// sound_ is a member, so it is in place before SetUp() and goes only after TearDown() has removed
// the folder. Each test thus runs with its own backend and its own files.
class SoundPlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    // unique_path() swaps each % for a random hex digit, so test processes running side by side
    // get separate folders.
    root_ = fs::temp_directory_path() / fs::unique_path("vireplex-sound-%%%%%%");
    fs::create_directories(root_);
    tone_ = file("tone.wav");
    ASSERT_TRUE(testing_support::writeSineFile(tone_, kWav16, 1, 0.1));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string file(const std::string& name) const { return (root_ / name).string(); }
  RecordingSoundBackend& backend() { return sound_.backend(); }
  static SoundSystem& sys() { return SoundSystem::instance(); }

  // Loads with the settings every bank player gets.
  static void prepare(SoundPlayer& p, const std::string& path) {
    p.load(path);
    p.setVolume(0.75f);
    p.setMultiPlay(false);
    p.setLoop(true);
    p.setSpeed(1.0f);
    p.setPan(0.5f);
  }

  fs::path root_;
  std::string tone_;
  testing_support::ScopedRecordingSound sound_;
};

TEST_F(SoundPlayerTest, BankSettingsReachTheVoiceAndLaterSettingsFollowIt) {
  SoundPlayer p;
  prepare(p, tone_);
  ASSERT_TRUE(p.isLoaded());
  EXPECT_TRUE(backend().events().empty()) << "settings of a silent player are only stored";

  p.play();
  ASSERT_EQ(backend().events().size(), 1u);
  const auto start = backend().events()[0];
  EXPECT_EQ(start.kind, Kind::Start);
  EXPECT_EQ(start.player, p.id());
  EXPECT_FLOAT_EQ(start.settings.volume, 0.75f);
  EXPECT_FLOAT_EQ(start.settings.pan, 0.5f);
  EXPECT_FLOAT_EQ(start.settings.speed, 1.0f);
  EXPECT_TRUE(start.settings.loop);
  EXPECT_TRUE(p.isPlaying());

  // A playing voice follows volume and pan at once (the outgoing sound of a crossfade is turned down).
  p.setVolume(0.2f);
  p.setPan(-0.25f);
  ASSERT_EQ(backend().events().size(), 3u);
  EXPECT_EQ(backend().events()[1].kind, Kind::Update);
  EXPECT_FLOAT_EQ(backend().events()[1].settings.volume, 0.2f);
  EXPECT_FLOAT_EQ(backend().events()[2].settings.pan, -0.25f);

  p.stop();
  EXPECT_FALSE(p.isPlaying());
  EXPECT_EQ(backend().events().back().kind, Kind::Stop);
  // Set while silent, so it is only stored; the play() below starts with 0.9.
  p.setVolume(0.9f);
  EXPECT_EQ(backend().events().back().kind, Kind::Stop) << "no voice to update after a stop";
  p.play();
  EXPECT_FLOAT_EQ(backend().events().back().settings.volume, 0.9f);
}

TEST_F(SoundPlayerTest, PanIsLimitedToTheStereoField) {
  struct Case {
    float set;
    float applied;
  };
  // Values past an end are held at that end. NaN fails every ordered comparison, so plain limits
  // would not settle it; it has to give the centre, 0.
  const Case cases[] = {{-3.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0001f, -1.0f}, {0.0f, 0.0f},
                        {0.25f, 0.25f}, {1.0f, 1.0f},   {7.5f, 1.0f},      {std::nanf(""), 0.0f}};
  SoundPlayer p;
  prepare(p, tone_);
  for (const Case& c : cases) {
    p.setPan(c.set);
    // With multi-play off each play() starts a new voice, so the last event is a Start carrying
    // the pan just set.
    p.play();
    EXPECT_FLOAT_EQ(backend().events().back().settings.pan, c.applied) << "pan set to " << c.set;
  }
}

TEST(PanLaw, ConstantPowerForMonoBalanceForStereo) {
  struct Case {
    float pan;
    int channels;
    float left;
    float right;
  };
  // Equal power at the centre: h * h + h * h = 1. For mono, full gain on both sides would double
  // the power there.
  const float h = std::sqrt(0.5f);
  // Stereo stays at full gain in the centre and only the far side is turned down: pan -0.5 keeps
  // left at 1 and brings right to sqrt(2) * sin(22.5 degrees) = 0.541. A pan of -5 counts as -1.
  const Case cases[] = {
      {-1.0f, 1, 1.0f, 0.0f}, {1.0f, 1, 0.0f, 1.0f},
      {0.0f, 1, h, h},        {-5.0f, 1, 1.0f, 0.0f},
      {-1.0f, 2, 1.0f, 0.0f}, {1.0f, 2, 0.0f, 1.0f},
      {0.0f, 2, 1.0f, 1.0f},  {-0.5f, 2, 1.0f, float(std::sqrt(2.0) * std::sin(M_PI / 8))},
  };
  for (const Case& c : cases) {
    const auto g = platform::panGains(c.pan, c.channels);
    EXPECT_NEAR(g.left, c.left, 1e-6) << c.pan << " with " << c.channels << " channels";
    EXPECT_NEAR(g.right, c.right, 1e-6) << c.pan << " with " << c.channels << " channels";
  }
  // Mono keeps its power anywhere in the field; the far side of either end is exactly silent.
  for (float pan = -1.0f; pan <= 1.0f; pan += 0.125f) {
    // 0.125 is exact in binary, so the sum has no drift and the loop does reach 1.0.
    const auto g = platform::panGains(pan, 1);
    EXPECT_NEAR(g.left * g.left + g.right * g.right, 1.0f, 1e-5) << pan;
  }
  // Compared exactly: the cosine of a rounded quarter turn is a tiny number and not 0, and the
  // ends must not let it through.
  EXPECT_EQ(platform::panGains(-1.0f, 1).right, 0.0f);
  EXPECT_EQ(platform::panGains(1.0f, 2).left, 0.0f);
}

TEST_F(SoundPlayerTest, MultiPlayOffRestartsTheSingleVoiceOverAFadingTailAndOnAddsVoices) {
  // Stopped voices stay in their fade until endFades(), which makes the tails countable.
  backend().holdFades(true);
  SoundPlayer single;
  prepare(single, tone_);
  single.play();
  single.play();
  single.play();
  // Each restart lets the sound it played fade out on its voice and starts anew on another.
  const auto events = backend().eventsOf(single.id());
  // Three plays give Start, Stop, Start, Stop, Start; the Stop comes before the Start that
  // replaces it.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, Kind::Start);
  EXPECT_EQ(events[1].kind, Kind::Stop);
  EXPECT_EQ(events[1].voice, events[0].voice);
  EXPECT_EQ(events[2].kind, Kind::Start);
  EXPECT_NE(events[2].voice, events[0].voice);
  EXPECT_EQ(events[4].kind, Kind::Start);
  EXPECT_EQ(sys().stats().activeVoices, 3) << "the fading tails count as voices";
  EXPECT_EQ(sys().stats().fadingVoices, 2);
  EXPECT_TRUE(single.isPlaying());
  backend().endFades();
  // Brings the counters up to date with the ended fades: the two tails go and 3 becomes 1.
  sys().update();
  EXPECT_EQ(sys().stats().activeVoices, 1);
  EXPECT_EQ(sys().stats().fadingVoices, 0);
  EXPECT_TRUE(single.isPlaying());

  SoundPlayer multi;
  prepare(multi, tone_);
  multi.setMultiPlay(true);
  multi.play();
  multi.play();
  EXPECT_EQ(sys().stats().activeVoices, 3);
  // Back to single play: the next start keeps one voice only, the others fading out.
  multi.setMultiPlay(false);
  multi.play();
  // Tails are subtracted because they still count as active: what is left is one voice for each
  // player.
  EXPECT_EQ(sys().stats().activeVoices - sys().stats().fadingVoices, 2);
  multi.stop();
  EXPECT_FALSE(multi.isPlaying());
  EXPECT_TRUE(single.isPlaying());
}

TEST_F(SoundPlayerTest, ANewSoundTakesAFadingVoiceBeforeAPlayingOne) {
  backend().holdFades(true);
  std::vector<SoundPlayer> players(platform::kMaxSoundVoices);
  for (auto& p : players) prepare(p, tone_);
  // Player 0 takes two voices, one fading and one playing, and players 1 to N - 2 take one each: 2
  // + (N - 2) = N, so the pool is full and the last player still has no voice.
  players[0].play();
  players[0].play();  // its first start fades on the first voice
  for (int i = 1; i < platform::kMaxSoundVoices - 1; ++i) players[i].play();
  EXPECT_EQ(sys().stats().activeVoices, platform::kMaxSoundVoices);
  const int fadingVoice = backend().events()[0].voice;

  backend().clearEvents();
  players.back().play();
  ASSERT_EQ(backend().events().size(), 1u) << "a fading voice is taken as it is, nothing else stops";
  EXPECT_EQ(backend().events()[0].kind, Kind::Start);
  EXPECT_EQ(backend().events()[0].voice, fadingVoice);
  // Player 0 too: the voice taken was its old tail, not the one it plays on now.
  for (const auto& p : players) EXPECT_TRUE(p.isPlaying());
  EXPECT_EQ(sys().stats().fadingVoices, 0);
}

TEST_F(SoundPlayerTest, ThirtyThirdVoiceTakesTheOneThatHasPlayedLongest) {
  std::vector<SoundPlayer> players(platform::kMaxSoundVoices + 1);
  for (auto& p : players) prepare(p, tone_);
  for (int i = 0; i < platform::kMaxSoundVoices; ++i) players[i].play();
  EXPECT_EQ(sys().stats().activeVoices, platform::kMaxSoundVoices);

  // Restarting player 0 makes it the newest, so player 1 has now played longest.
  players[0].play();
  // Drops the events of the restart, so the two left are the Stop and Start of the takeover, on
  // the same voice.
  backend().clearEvents();
  players.back().play();

  const auto& events = backend().events();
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

TEST_F(SoundPlayerTest, EndedVoicesAreFreedSoNothingIsTaken) {
  std::vector<SoundPlayer> players(platform::kMaxSoundVoices + 1);
  for (auto& p : players) {
    prepare(p, tone_);
    // A looping voice would not end by itself, and the test is about voices that do.
    p.setLoop(false);
  }
  for (int i = 0; i < platform::kMaxSoundVoices; ++i) players[i].play();
  // Each play() so far gave one event, so index 5 is the start of players[5].
  const int ended = backend().events()[5].voice;
  backend().finishVoice(ended);
  EXPECT_FALSE(players[5].isPlaying());
  sys().update();
  EXPECT_EQ(sys().stats().activeVoices, platform::kMaxSoundVoices - 1);

  backend().clearEvents();
  players.back().play();
  ASSERT_EQ(backend().events().size(), 1u) << "no voice is stopped when one is free";
  EXPECT_EQ(backend().events()[0].voice, ended);
  EXPECT_TRUE(players[0].isPlaying());
}

TEST_F(SoundPlayerTest, StopAllSilencesEveryPlayer) {
  std::vector<SoundPlayer> players(3);
  for (auto& p : players) {
    prepare(p, tone_);
    p.play();
  }
  backend().clearEvents();
  sys().stopAll();
  EXPECT_EQ(backend().events().size(), 3u);
  for (const auto& p : players) EXPECT_FALSE(p.isPlaying());
  EXPECT_EQ(sys().stats().activeVoices, 0);
}

TEST_F(SoundPlayerTest, RepeatedLoadsShareOneDecodedSound) {
  const auto before = sys().stats().decodes;
  std::vector<SoundPlayer> players(3);
  // One player reloading its own file (the loading phase does it every frame).
  for (int frame = 0; frame < 50; ++frame) prepare(players[0], tone_);
  // prepare() loads on each of the 50 rounds, and 49 of them must find the sound already decoded.
  EXPECT_EQ(sys().stats().decodes - before, 1u);
  for (int frame = 0; frame < 50; ++frame) {
    for (auto& p : players) prepare(p, tone_);
  }
  EXPECT_EQ(sys().stats().decodes - before, 1u);
  EXPECT_EQ(backend().liveBuffers(), 1u);
  for (const auto& p : players) EXPECT_TRUE(p.isLoaded());

  // A file that changed on disk is decoded anew; the players still on the old sound keep it.
  ASSERT_TRUE(testing_support::writeSineFile(tone_, kWav16, 1, 0.2));
  // The tone is now 0.2 s long where it was 0.1, so the file differs in size too. Player 0 moves
  // to the new sound while 1 and 2 keep the old, hence two buffers.
  players[0].load(tone_);
  EXPECT_EQ(sys().stats().decodes - before, 2u);
  EXPECT_EQ(backend().liveBuffers(), 2u);

  // The device copy goes with the last player holding it.
  players[1].unload();
  EXPECT_EQ(backend().liveBuffers(), 2u);
  players[2].load(tone_);
  // Player 2 let go of the old sound as its last holder and took the new one from player 0's
  // decode, so the decode count stays at 2.
  EXPECT_EQ(backend().liveBuffers(), 1u);
  EXPECT_EQ(sys().stats().decodes - before, 2u);
}

TEST_F(SoundPlayerTest, AFileThatKeepsFailingIsReportedOnceUntilItChanges) {
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // load() reads it.
  std::ofstream(file("bad.wav")) << "not a sound";
  platform::LogCapture log;
  SoundPlayer p;
  const auto decodesBefore = SoundSystem::instance().stats().decodes;
  for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(p.load(file("bad.wav")));
  EXPECT_EQ(log.errors().size(), 1u);
  EXPECT_LE(SoundSystem::instance().stats().decodes - decodesBefore, 1u)
      << "an unchanged bad file is not decoded again";

  std::ofstream(file("bad.wav")) << "still not a sound, but longer";  // changed: tried and reported anew
  EXPECT_FALSE(p.load(file("bad.wav")));
  EXPECT_EQ(log.errors().size(), 2u);

  fs::copy_file(tone_, file("bad.wav"), fs::copy_options::overwrite_existing);  // mended
  EXPECT_TRUE(p.load(file("bad.wav")));
  EXPECT_EQ(log.errors().size(), 2u);
}

TEST_F(SoundPlayerTest, AFailedLoadIsReportedAndLeavesThePlayerSilent) {
  {
    std::ofstream corrupt(file("corrupt.wav"), std::ios::binary);
    // A fixed seed, so the same bytes are tried on each run. The block around it closes the stream
    // before the first load.
    std::mt19937 random(3);
    for (int i = 0; i < 4096; ++i) corrupt.put(static_cast<char>(random()));
  }
  std::ofstream(file("empty.wav")).close();
  fs::create_directories(root_ / "folder");

  for (const std::string name : {"corrupt.wav", "empty.wav", "folder", "missing.wav"}) {
    SoundPlayer p;
    // Starts from a good sound, so the failed load has something to release.
    prepare(p, tone_);
    ASSERT_TRUE(p.isLoaded());
    backend().clearEvents();
    platform::LogCapture log;
    EXPECT_FALSE(p.load(file(name)));
    ASSERT_EQ(log.errors().size(), 1u) << name;
    EXPECT_EQ(log.errors()[0], "SoundPlayer: loadSound(): could not load \"" + file(name) + "\"");
    EXPECT_FALSE(p.isLoaded()) << name << ": the previous sound is released too";
    p.setVolume(0.75f);
    p.setLoop(true);
    p.play();
    EXPECT_FALSE(p.isPlaying());
    EXPECT_TRUE(backend().events().empty()) << name;
  }
}

TEST_F(SoundPlayerTest, RelativeNamesComeFromTheDataFolder) {
  // The data root is shared by the whole process, so it is put back for the tests that follow.
  const std::string savedRoot = platform::dataPathRoot();
  platform::setDataPathRoot(root_.string());
  SoundPlayer p;
  EXPECT_TRUE(p.load("tone.wav"));
  EXPECT_EQ(p.path(), tone_);
  platform::setDataPathRoot(savedRoot);
}

TEST_F(SoundPlayerTest, ShutdownIsFinalIdempotentAndSafeWithLivePlayers) {
  // On the heap so that reset() can destroy the player after shutdown, while the test still
  // watches the backend.
  auto p = std::make_unique<SoundPlayer>();
  prepare(*p, tone_);
  p->play();
  sys().shutdown();
  sys().shutdown();
  EXPECT_EQ(backend().closes(), 1);
  EXPECT_EQ(backend().liveBuffers(), 0u);
  EXPECT_FALSE(p->isPlaying());
  // Loaded even though no device buffers are left: isLoaded() doesn't depend on the device.
  EXPECT_TRUE(p->isLoaded());

  backend().clearEvents();
  p->play();
  p->setVolume(0.1f);
  p->stop();
  SoundPlayer late;
  EXPECT_TRUE(late.load(tone_));
  late.play();
  p.reset();
  EXPECT_TRUE(backend().events().empty());
  EXPECT_EQ(backend().opens(), 1) << "nothing reopens the device after shutdown";
}

TEST(SoundWithoutDevice, SaysSoOnceLoadsAndStaysSilent) {
  const auto root = fs::temp_directory_path() / fs::unique_path("vireplex-silent-%%%%%%");
  fs::create_directories(root);
  const std::string a = (root / "a.wav").string();
  const std::string b = (root / "b.flac").string();
  ASSERT_TRUE(testing_support::writeSineFile(a, kWav16, 1, 0.1));
  ASSERT_TRUE(testing_support::writeSineFile(b, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 0.1));
  {
    // false stands for a machine without a sound device. The inner block ends this scope before
    // the folder is removed.
    testing_support::ScopedRecordingSound sound(false);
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
    // One line for 40 plays over 20 frames, and further down one open: the missing device is tried
    // once and not again on each play().
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "SoundSystem: no sound device: running silently");
    EXPECT_TRUE(pa.isLoaded());
    EXPECT_TRUE(pb.isLoaded());
    EXPECT_FALSE(pa.isPlaying());
    EXPECT_EQ(SoundSystem::instance().stats().decodes - before, 2u) << "reloads stay cheap without a device";
    EXPECT_TRUE(sound.backend().events().empty());
    EXPECT_EQ(sound.backend().opens(), 1);
  }
  fs::remove_all(root);
}

TEST(SoundDecoding, ReadsWavFlacAndOggVorbis) {
  const auto root = fs::temp_directory_path() / fs::unique_path("vireplex-decode-%%%%%%");
  fs::create_directories(root);
  struct Case {
    const char* name;
    int format;
    int channels;
    int rate;
  };
  const Case cases[] = {
      {"mono.wav", kWav16, 1, 44100},
      {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000},
      {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 44100},
      {"mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050},
      {"quad.wav", kWav16, 4, 44100},  // mixed down to mono
  };
  for (const Case& c : cases) {
    const std::string path = (root / c.name).string();
    ASSERT_TRUE(testing_support::writeSineFile(path, c.format, c.channels, 0.25, 440.0, c.rate)) << c.name;
    platform::DecodedSound sound;
    ASSERT_TRUE(platform::decodeSoundFile(path, sound)) << c.name;
    // Two channels stay two; the other counts become one, so the four-channel file gives a single
    // channel.
    EXPECT_EQ(sound.channels.size(), std::size_t(c.channels == 2 ? 2 : 1)) << c.name;
    EXPECT_EQ(sound.sampleRate, c.rate) << c.name;
    // Two frames of slack, as 0.25 * 22050 = 5512.5 isn't a whole number.
    EXPECT_NEAR(double(sound.frames()), 0.25 * c.rate, 2.0) << c.name;
    // A half-scale sine has an RMS of about 0.35 of full scale in every channel.
    for (const auto& channel : sound.channels) {
      double sum = 0.0;
      for (std::int16_t s : channel) sum += double(s) * s;
      EXPECT_NEAR(std::sqrt(sum / channel.size()) / 32768.0, 0.5 / std::sqrt(2.0), 0.02) << c.name;
    }
  }
  fs::remove_all(root);
}

}  // namespace
