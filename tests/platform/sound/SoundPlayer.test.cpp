/*
 * Follows a sound from its file to the voice that plays it. Most tests use the fixture's recording
 * backend: a player is loaded and given its settings, play() turns these into a start event, and
 * later calls show up as updates and stops to be read back in order. The failure tests capture the
 * log as well, because a bad file must be both silent and reported. The pan law and the decoder
 * are tested directly, without a player.
 */
#include "platform/sound/SoundPlayer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <fstream>
#include <random>

#include "platform/core/Log.h"
#include "platform/files/DataPath.h"
#include "platform/sound/SoundSystem.h"
#include "support/RecordingSoundBackend.h"
#include "support/SoundFixtures.h"
#include "tests/platform/sound/SoundFolderTest.h"

namespace fs = boost::filesystem;
using platform::SoundPlayer;
using platform::SoundSystem;
using test::RecordingSoundBackend;
using Kind = RecordingSoundBackend::Kind;

namespace {

using SoundPlayerTest = test::SoundFolderTest;
using test::kWav16;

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
  // One start plus one update for each of the two setters. Each update carries the settings as
  // they stand then, so the volume is read from the second event and the pan from the third.
  ASSERT_EQ(backend().events().size(), 3u);
  EXPECT_EQ(backend().events()[1].kind, Kind::Update);
  EXPECT_FLOAT_EQ(backend().events()[1].settings.volume, 0.2f);
  EXPECT_FLOAT_EQ(backend().events()[2].settings.pan, -0.25f);

  p.stop();
  EXPECT_FALSE(p.isPlaying());
  EXPECT_EQ(backend().events().back().kind, Kind::Stop);
  // With no voice left the value is only stored, and the next start below picks it up.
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
  // Values beyond either end are clamped to it, even by as little as -1.0001, and a NaN lands in
  // the centre instead of reaching the gains.
  const Case cases[] = {{-3.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0001f, -1.0f}, {0.0f, 0.0f},
                        {0.25f, 0.25f}, {1.0f, 1.0f},   {7.5f, 1.0f},      {std::nanf(""), 0.0f}};
  SoundPlayer p;
  prepare(p, tone_);
  for (const Case& c : cases) {
    p.setPan(c.set);
    p.play();
    // Multi-play is off, so from the second round on play() also stops the previous voice. The new
    // start is recorded after that stop and is therefore the last event.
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
  const float h = std::sqrt(0.5f);
  // Centred mono gets h, about 0.707, on each side, because h * h + h * h = 1. Centred stereo
  // passes both channels at full level, and panning only lowers the far one: at -0.5 the right
  // gain is 1.414 * sin(22.5 degrees), about 0.541.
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
    // The step 0.125 is exact in binary, so the loop really reaches 1.0 and tests 17 positions.
    const auto g = platform::panGains(pan, 1);
    EXPECT_NEAR(g.left * g.left + g.right * g.right, 1.0f, 1e-5) << pan;
  }
  // Exact on purpose: the cosine of a rounded quarter turn is a tiny non-zero number, which the
  // tolerance above would let through.
  EXPECT_EQ(platform::panGains(-1.0f, 1).right, 0.0f);
  EXPECT_EQ(platform::panGains(1.0f, 2).left, 0.0f);
}

TEST_F(SoundPlayerTest, MultiPlayOffRestartsTheSingleVoiceOverAFadingTailAndOnAddsVoices) {
  // Keeps stopped voices in their fade until endFades(), so that the tails can be counted at a
  // known moment.
  backend().holdFades(true);
  SoundPlayer single;
  prepare(single, tone_);
  single.play();
  single.play();
  single.play();
  // Each restart lets the sound it played fade out on its voice and starts anew on another.
  const auto events = backend().eventsOf(single.id());
  // Three plays make start, stop, start, stop, start: every play after the first stops the voice
  // before it.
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
  // The counts are read after update(), once the system has taken note of the tails that ended.
  sys().update();
  EXPECT_EQ(sys().stats().activeVoices, 1);
  EXPECT_EQ(sys().stats().fadingVoices, 0);
  EXPECT_TRUE(single.isPlaying());

  SoundPlayer multi;
  prepare(multi, tone_);
  multi.setMultiPlay(true);
  multi.play();
  multi.play();
  // One voice from the first player and two from this one, as its second play stopped nothing.
  EXPECT_EQ(sys().stats().activeVoices, 3);
  // Back to single play: the next start keeps one voice only, the others fading out.
  multi.setMultiPlay(false);
  multi.play();
  // Fading voices are subtracted so that only sounding ones count: one for each player.
  EXPECT_EQ(sys().stats().activeVoices - sys().stats().fadingVoices, 2);
  multi.stop();
  EXPECT_FALSE(multi.isPlaying());
  EXPECT_TRUE(single.isPlaying());
}

TEST_F(SoundPlayerTest, AFileThatKeepsFailingIsReportedOnceUntilItChanges) {
  // The temporary stream closes at the end of the statement, so the whole text is on disk before
  // the first load.
  std::ofstream(file("bad.wav")) << "not a sound";
  platform::LogCapture log;
  SoundPlayer p;
  const auto decodesBefore = SoundSystem::instance().stats().decodes;
  for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(p.load(file("bad.wav")));
  EXPECT_EQ(log.errors().size(), 1u);
  // At most one, so the test holds whether or not a failed attempt counts as a decode.
  EXPECT_LE(SoundSystem::instance().stats().decodes - decodesBefore, 1u)
      << "an unchanged bad file is not decoded again";

  // The text grows from 11 to 29 bytes, so the change shows in the size even if both writes get
  // the same file time.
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
    std::mt19937 random(3);
    // The fixed seed gives the same 4096 bytes on every run, and the enclosing block closes the
    // file before it is loaded.
    for (int i = 0; i < 4096; ++i) corrupt.put(static_cast<char>(random()));
  }
  std::ofstream(file("empty.wav")).close();
  fs::create_directories(root_ / "folder");

  for (const std::string name : {"corrupt.wav", "empty.wav", "folder", "missing.wav"}) {
    SoundPlayer p;
    // A good sound goes in first, so that the failed load has something to release.
    prepare(p, tone_);
    ASSERT_TRUE(p.isLoaded());
    // Cleared before the failing load, so the final check covers that load and the settings and
    // play() after it.
    backend().clearEvents();
    platform::LogCapture log;
    EXPECT_FALSE(p.load(file(name)));
    ASSERT_EQ(log.errors().size(), 1u) << name;
    // Named, with why: the system's words for what is not a file, libsndfile's for the rest.
    const std::string named = "SoundPlayer: loadSound(): could not load \"" + file(name) + "\": ";
    const std::string line = log.errors()[0];
    // rfind with position 0 matches only at the start of the line, which makes this a prefix test.
    // What follows the prefix is the reason.
    ASSERT_EQ(line.rfind(named, 0), 0u) << line;
    const std::string reason = line.substr(named.size());
    if (name == "missing.wav") {
      EXPECT_EQ(reason, "No such file or directory");
    } else if (name == "folder") {
      EXPECT_EQ(reason, "it is not a file");
    } else {
      // The wording belongs to the library and may change with it, so only its presence is
      // required.
      EXPECT_FALSE(reason.empty()) << name;
    }
    EXPECT_FALSE(p.isLoaded()) << name << ": the previous sound is released too";
    p.setVolume(0.75f);
    p.setLoop(true);
    p.play();
    EXPECT_FALSE(p.isPlaying());
    EXPECT_TRUE(backend().events().empty()) << name;
  }
}

TEST_F(SoundPlayerTest, RelativeNamesComeFromTheDataFolder) {
  const std::string savedRoot = platform::dataPathRoot();
  platform::setDataPathRoot(root_.string());
  SoundPlayer p;
  // The data root is shared by the whole process. EXPECT rather than ASSERT lets a failure still
  // reach the line that restores it.
  EXPECT_TRUE(p.load("tone.wav"));
  EXPECT_EQ(p.path(), tone_);
  platform::setDataPathRoot(savedRoot);
}

TEST(SoundDecoding, KnowsASoundFileByTheExtensionOfItsName) {
  // Only the name is looked at, so none of these files exist. Case does not matter, a dot in a
  // folder name does not count, and a name ending in a dot has no extension.
  const std::pair<const char*, bool> cases[] = {
      {"a.wav", true},  {"B.FLAC", true},     {"c.ogg", true},  {"d.aiff", true},
      {"e.aif", true},  {"f.opus", true},     {"g.txt", false}, {"h.jpg", false},
      {"noext", false}, {"dir.wav/i", false}, {"j.", false},    {"/x/k.Wav", true},
  };
  for (const auto& [name, sound] : cases) EXPECT_EQ(platform::hasSoundFileExtension(name), sound) << name;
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
    ASSERT_TRUE(test::writeSineFile(path, c.format, c.channels, 0.25, 440.0, c.rate)) << c.name;
    platform::DecodedSound sound;
    ASSERT_TRUE(platform::decodeSoundFile(path, sound)) << c.name;
    // Stereo stays stereo and everything else becomes one channel, so the four-channel file must
    // come out as mono.
    EXPECT_EQ(sound.channels.size(), std::size_t(c.channels == 2 ? 2 : 1)) << c.name;
    EXPECT_EQ(sound.sampleRate, c.rate) << c.name;
    // At 22050 Hz a quarter of a second is 5512.5 frames, so an exact count cannot be asked for.
    EXPECT_NEAR(double(sound.frames()), 0.25 * c.rate, 2.0) << c.name;
    // A half-scale sine has an RMS of about 0.35 of full scale in every channel.
    for (const auto& channel : sound.channels) {
      double sum = 0.0;
      for (std::int16_t s : channel) sum += double(s) * s;
      // 0.5 / 1.414 is about 0.354. The margin of 0.02 leaves room for the lossy Vorbis file, and
      // the mono mix of the four-channel file is held to the same level.
      EXPECT_NEAR(std::sqrt(sum / channel.size()) / 32768.0, 0.5 / std::sqrt(2.0), 0.02) << c.name;
    }
  }
  fs::remove_all(root);
}

}  // namespace
