// Colour-driven switching of the bank sounds, the crossfade interval and its stop pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/sound/SoundSystem.h"
#include "tests/src/AppSound.h"

namespace {

using Kind = test::RecordingSoundBackend::Kind;
using Event = test::RecordingSoundBackend::Event;

class Playback : public test::AppSoundTest {
 protected:
  void SetUp() override {
    test::AppSoundTest::SetUp();
    writeSounds(112);
    loadEveryBankReadyToPlay();
    buildPanel();
  }

  // The colour as the colour conversion leaves it, exactly reference colour `index`.
  void showColour(int index) {
    app_->hueDegrees = kReferenceColours[index].hue;
    app_->matchSaturation = kReferenceColours[index].saturation;
    app_->brightnessPercent = kReferenceColours[index].brightness;
  }

  void frameAt(double seconds) {
    clock_.setSeconds(seconds);
    app_->playOrSilence();
  }

  // Sound `index` playing alone in the banks switched on, its crossfade over by 20.5 s.
  void settle(int index) {
    showColour(index);
    app_->forceSoundSwitch = true;
    frameAt(20.0);
    frameAt(20.5);
    ASSERT_FALSE(app_->crossfadeRunning);
    backend().clearEvents();
  }

  // "start b/i volume pan", "volume b/i volume seconds" for a playing voice's level going to
  // `volume` over `seconds`, "stop b/i".
  std::vector<std::string> describe(bool startsAndStopsOnly = false) {
    std::vector<std::string> out;
    for (const Event& e : backend().events()) {
      if (startsAndStopsOnly && e.kind == Kind::Update) continue;
      std::string name = "?";
      for (int n = 0; n < 112; ++n) {
        if (app_->soundPlayers[n].id() == e.player)
          name = std::to_string(n / 14) + "/" + std::to_string(n % 14);
      }
      char text[80];
      if (e.kind == Kind::Start)
        std::snprintf(text, sizeof text, "start %s %.2f %.2f", name.c_str(), e.settings.volume,
                      e.settings.pan);
      else if (e.kind == Kind::Update)
        std::snprintf(text, sizeof text, "volume %s %.2f %.3f", name.c_str(), e.settings.volume,
                      e.fadeSeconds);
      else
        std::snprintf(text, sizeof text, "stop %s", name.c_str());
      out.push_back(text);
    }
    backend().clearEvents();
    return out;
  }

  using Lines = std::vector<std::string>;
};

}  // namespace

TEST_F(Playback, SwitchFromThreeToSevenWithBanksZeroAndTwoOn) {
  switchOn({0, 2});
  settle(3);
  player(4, 7).play();  // left over in a bank that is off
  backend().clearEvents();

  // The new sound starts silent and rises to the target level as the crossfade runs; the old one
  // falls from where it was. Each frame aims both at the crossfade's end, with the time left.
  showColour(7);
  app_->targetVolume = 0.9f;
  frameAt(21.5);
  EXPECT_EQ(describe(),
            (Lines{"start 0/7 0.00 -1.00", "start 2/7 0.00 -1.00", "stop 4/7", "volume 0/7 0.90 0.500",
                   "volume 0/3 0.00 0.500", "volume 2/7 0.90 0.500", "volume 2/3 0.00 0.500"}));
  EXPECT_EQ(app_->previousColourIndex, 7);
  EXPECT_FLOAT_EQ(app_->previousTargetVolume, 0.9f);

  app_->targetVolume = 0.5f;  // a later brightness does not move the level of a running sound
  frameAt(21.75);
  EXPECT_EQ(describe(), (Lines{"volume 0/7 0.90 0.250", "volume 0/3 0.00 0.250", "volume 2/7 0.90 0.250",
                               "volume 2/3 0.00 0.250"}))
      << "nothing is stopped while the crossfade runs";
  EXPECT_FLOAT_EQ(app_->outgoingVolume, 0.45f);
  frameAt(22.0);
  EXPECT_EQ(describe(), (Lines{"volume 0/7 0.90 0.000", "volume 2/7 0.90 0.000", "stop 0/3", "stop 2/3"}));
  EXPECT_TRUE(player(0, 7).isPlaying());
  EXPECT_TRUE(player(2, 7).isPlaying());
  EXPECT_EQ(platform::SoundSystem::instance().stats().activeVoices, 2);
}

TEST_F(Playback, ASeriesOfSwitchesIsStoppedHalfASecondAfterItsFirst) {
  switchOn({0});
  settle(3);

  showColour(7);
  frameAt(21.5);
  EXPECT_EQ(describe(), (Lines{"start 0/7 0.00 -1.00", "volume 0/7 0.80 0.500", "volume 0/3 0.00 0.500"}));
  frameAt(21.625);  // a quarter into the crossfade
  EXPECT_EQ(describe(), (Lines{"volume 0/7 0.80 0.375", "volume 0/3 0.00 0.375"}));
  showColour(2);
  frameAt(21.75);
  EXPECT_EQ(describe(), (Lines{"start 0/2 0.00 -1.00", "volume 0/2 0.80 0.250", "volume 0/3 0.00 0.250",
                               "volume 0/7 0.00 0.250"}))
      << "sound 7 falls from the level it had reached, in the time the crossfade has left";
  frameAt(21.875);
  EXPECT_EQ(describe(true), Lines{});
  frameAt(22.0);
  EXPECT_EQ(describe(), (Lines{"volume 0/2 0.80 0.000", "stop 0/3", "stop 0/7"}));
  EXPECT_TRUE(player(0, 2).isPlaying());
  EXPECT_TRUE(app_->outgoingSounds.empty());

  // Back to a sound that is still falling: it starts anew from silence and leaves the falling list.
  showColour(5);
  frameAt(23.0);
  showColour(2);
  frameAt(23.1);
  describe();
  EXPECT_EQ(app_->outgoingSounds, std::vector<int>{5});
  frameAt(23.2);
  EXPECT_EQ(describe(), (Lines{"volume 0/2 0.80 0.300", "volume 0/5 0.00 0.300"}));
}

TEST_F(Playback, ASwitchSoonAfterACrossfadeRisesInTheTimeLeftAndEndsAtTheTarget) {
  switchOn({0});
  settle(3);
  showColour(7);
  frameAt(21.0);
  frameAt(21.5);  // ended; the timer now falls from 1
  describe();
  showColour(2);
  frameAt(21.625);  // the timer had fallen to 0.75: a quarter of the interval is left
  EXPECT_EQ(describe(), (Lines{"start 0/2 0.00 -1.00", "volume 0/2 0.80 0.125", "volume 0/7 0.00 0.125"}));
  frameAt(21.75);
  EXPECT_EQ(describe(), (Lines{"volume 0/2 0.80 0.000", "stop 0/7"}));
}

TEST_F(Playback, AForcedSwitchRestartsTheCurrentSoundInTheBanksThatAreOn) {
  switchOn({0, 2});
  settle(7);

  // A restart starts at the target level and lets the sound that played fade out under it (the
  // sound layer's tail), so the banks that stay on keep their level.
  player().control("OCTAVES(4,0)", true);
  ASSERT_TRUE(app_->forceSoundSwitch);
  frameAt(21.5);
  EXPECT_EQ(describe(true), (Lines{"stop 0/7", "start 0/7 0.80 -1.00", "stop 2/7", "start 2/7 0.80 -1.00",
                                   "start 4/7 0.80 -1.00"}));
  EXPECT_FALSE(app_->forceSoundSwitch);
  EXPECT_TRUE(app_->outgoingSounds.empty()) << "nothing falls: the sound stays the same";
  frameAt(22.0);
  EXPECT_EQ(describe(true), Lines{}) << "the current sound is never stopped by the stop pass";

  player().control("OCTAVES(4,0)", false);
  ASSERT_TRUE(app_->forceSoundSwitch);
  frameAt(23.0);
  EXPECT_EQ(describe(true),
            (Lines{"stop 0/7", "start 0/7 0.80 -1.00", "stop 2/7", "start 2/7 0.80 -1.00", "stop 4/7"}));
}

TEST_F(Playback, PanFollowsTheScanPointAtTheSwitchOnly) {
  switchOn({0});
  settle(7);
  struct Case {
    int scanX;
    float soundPan, startPan;
  };
  const Case cases[] = {
      {10, -1.0f, -1.0f},
      {795, 1.0f, 1.0f},
      {0, -1.0254777f, -1.0f},  // left of the margin: limited by the player
      {900, 1.2675159f, 1.0f},
  };
  double t = 21.0;
  for (const Case& c : cases) {
    app_->scanX = c.scanX;
    app_->forceSoundSwitch = true;
    frameAt(t += 1.0);
    EXPECT_FLOAT_EQ(app_->soundPan, c.soundPan) << c.scanX;
    int starts = 0;
    for (const Event& e : backend().eventsOf(player(0, 7).id())) {
      if (e.kind != Kind::Start) continue;
      ++starts;
      EXPECT_FLOAT_EQ(e.settings.pan, c.startPan) << c.scanX;
    }
    EXPECT_EQ(starts, 1) << c.scanX;
    backend().clearEvents();
  }
  app_->scanX = 402;
  frameAt(t += 0.25);
  frameAt(t += 1.0);
  EXPECT_LT(app_->soundPan, 0.0f);
  EXPECT_GT(app_->soundPan, -0.01f);
  EXPECT_EQ(describe(true), Lines{});
  for (const Event& e : backend().events()) {
    if (e.kind == Kind::Update) {
      EXPECT_FLOAT_EQ(e.settings.pan, 1.0f) << "a moving scan point does not move a playing sound";
    }
  }
}

TEST_F(Playback, AudioOffStopsEverythingAndSwitchesNothing) {
  switchOn({0, 2});
  settle(3);

  player().control("AUDIO ON", false);
  showColour(7);
  frameAt(21.5);
  EXPECT_EQ(describe(), (Lines{"stop 0/3", "stop 2/3"}));
  frameAt(21.75);
  EXPECT_EQ(describe(), Lines{});
  EXPECT_EQ(app_->colourIndex, 3);
  EXPECT_EQ(app_->previousColourIndex, 3);

  // On again over the same colour: silence until the matched sound changes.
  showColour(3);
  player().control("AUDIO ON", true);
  frameAt(22.0);
  EXPECT_EQ(describe(), Lines{});
  showColour(7);
  frameAt(22.25);
  EXPECT_EQ(describe(true), (Lines{"start 0/7 0.00 -1.00", "start 2/7 0.00 -1.00"}));
}

namespace {

// The real mixer, rendering one frame's samples offline after each frame of the program, with
// steady tones as sounds (whole cycles in every loop). Bank 4's sounds are silent, so the mix is
// what the banks that stay on play while bank 4 is switched.
class PlaybackLevels : public test::AppSoundTest {
 protected:
  static constexpr int kRate = 48000;
  static constexpr int kFrameSamples = 800;  // 60 frames a second
  static constexpr std::size_t kWindow = kRate / 50;

  void SetUp() override {
    test::AppSoundTest::SetUp();
    platform::SoundSystem::instance().setBackend(
        platform::makeOpenAlSoundBackend(platform::SoundOutput::Offline));
    for (int n = 1; n <= 112; ++n) {
      const double amplitude = (n - 1) / kSoundsPerBank == 4 ? 0.0 : 0.3;
      ASSERT_TRUE(test::writeSineFile(audioFile(std::to_string(n) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                      1, 0.5, 100.0 + 2 * n, kRate, amplitude));
    }
    loadEveryBankReadyToPlay();
    buildPanel();
    // Banks 0 and 2 on, kept in preset 1 too, under reference colour 7; the switches' events start
    // its sounds.
    app_->presetTable.assign(8, std::vector<int>(8, 0));
    switchOn({0, 2});
    player().control("PRESETS(1,0)", true);
    app_->hueDegrees = kReferenceColours[7].hue;
    app_->matchSaturation = kReferenceColours[7].saturation;
    app_->brightnessPercent = kReferenceColours[7].brightness;
    ASSERT_TRUE(app_->forceSoundSwitch);
  }

  // One frame: the sound service, the sound stage, then the frame's samples.
  void frames(double seconds) {
    for (int n = static_cast<int>(seconds * kRate / kFrameSamples); n > 0; --n) {
      clock_.setSeconds(seconds_);
      platform::SoundSystem::instance().update();
      app_->playOrSilence();
      std::vector<float> block(2 * kFrameSamples);
      ASSERT_TRUE(platform::SoundSystem::instance().renderFrames(block.data(), kFrameSamples));
      for (int f = 0; f < kFrameSamples; ++f) left_.push_back(block[2 * f]);
      seconds_ += double(kFrameSamples) / kRate;
    }
  }

  double rms(std::size_t from, std::size_t count) const {
    double sum = 0.0;
    for (std::size_t f = from; f < from + count; ++f) sum += double(left_[f]) * left_[f];
    return std::sqrt(sum / double(count));
  }

  // The lowest and highest 20 ms level, in dB against the 0.25 s before `at`, of every window
  // (one every millisecond) from 0.1 s before `at` to 0.6 s after it.
  std::pair<double, double> levelsAround(std::size_t at) const {
    const double steady = rms(at - kRate / 4, kRate / 4);
    double low = 1e9, high = -1e9;
    for (std::size_t from = at - kRate / 10; from + kWindow <= at + kRate * 6 / 10; from += kRate / 1000) {
      const double db = 20.0 * std::log10(rms(from, kWindow) / steady);
      low = std::min(low, db);
      high = std::max(high, db);
    }
    return {low, high};
  }

  double seconds_ = 20.0;
  std::vector<float> left_;
};

}  // namespace

// A bank switched on or off, or a preset recalled with the same banks, restarts the sounds of the
// banks that stay on: they keep their level through it.
TEST_F(PlaybackLevels, TheBanksThatStayOnKeepTheirLevelAcrossAToggleAndARecall) {
  frames(1.5);
  ASSERT_GT(rms(left_.size() - kRate / 4, kRate / 4), 0.1) << "banks 0 and 2 sound";
  struct Case {
    const char* what;
    const char* control;
    bool on;
    std::vector<int> octaves;  // after it
  };
  const Case cases[] = {
      {"bank 4 on", "OCTAVES(4,0)", true, {1, 0, 1, 0, 1, 0, 0, 0}},
      {"bank 4 off", "OCTAVES(4,0)", false, {1, 0, 1, 0, 0, 0, 0, 0}},
      {"a recall of the same banks", "PRESETS(1,1)", true, {1, 0, 1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t at = left_.size();
    player().control(c.control, c.on);
    ASSERT_EQ(app_->octaveStates, c.octaves);
    ASSERT_TRUE(app_->forceSoundSwitch);
    frames(1.0);
    const auto [low, high] = levelsAround(at);
    EXPECT_GE(low, -1.5);
    EXPECT_LE(high, 1.5);
    std::printf("20 ms level around %s: %+.2f to %+.2f dB\n", c.what, low, high);
  }
}
