// Colour-driven switching of the bank sounds, the crossfade interval and its stop pass.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/SoundSystem.h"
#include "tests/app/AppSound.h"

namespace {

using Kind = test::RecordingSoundBackend::Kind;
using Event = test::RecordingSoundBackend::Event;

class Playback : public test::AppSoundTest {
 protected:
  void SetUp() override {
    test::AppSoundTest::SetUp();
    writeSounds(112);
    setUpBank();
    for (int b = 0; b < 8; ++b) app_->loadOctaveBank(b);
    finishDecoding();
    app_->octavesLoaded.assign(8, 1);
    app_->painting.allocate(805, 800, platform::ImageType::Colour);
    app_->edgeMargin = 10;
    app_->scanX = 10;
    app_->targetVolume = 0.8f;
    app_->soundReady = true;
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
  app_->octaveStates = {1, 0, 1, 0, 0, 0, 0, 0};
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
  app_->octaveStates = {1, 0, 0, 0, 0, 0, 0, 0};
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
  app_->octaveStates = {1, 0, 0, 0, 0, 0, 0, 0};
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
  app_->octaveStates = {1, 0, 1, 0, 0, 0, 0, 0};
  settle(7);

  // A restart lets the sound that played fade out under the new start (the sound layer's tail).
  app_->octaveStates[4] = 1;
  app_->forceSoundSwitch = true;
  frameAt(21.5);
  EXPECT_EQ(describe(true), (Lines{"stop 0/7", "start 0/7 0.00 -1.00", "stop 2/7", "start 2/7 0.00 -1.00",
                                   "start 4/7 0.00 -1.00"}));
  EXPECT_FALSE(app_->forceSoundSwitch);
  EXPECT_TRUE(app_->outgoingSounds.empty()) << "nothing falls: the sound stays the same";
  frameAt(22.0);
  EXPECT_EQ(describe(true), Lines{}) << "the current sound is never stopped by the stop pass";

  app_->octaveStates[4] = 0;
  app_->forceSoundSwitch = true;
  frameAt(23.0);
  EXPECT_EQ(describe(true),
            (Lines{"stop 0/7", "start 0/7 0.00 -1.00", "stop 2/7", "start 2/7 0.00 -1.00", "stop 4/7"}));
}

TEST_F(Playback, PanFollowsTheScanPointAtTheSwitchOnly) {
  app_->octaveStates = {1, 0, 0, 0, 0, 0, 0, 0};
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
  app_->octaveStates = {1, 0, 1, 0, 0, 0, 0, 0};
  settle(3);

  app_->soundReady = false;
  showColour(7);
  frameAt(21.5);
  EXPECT_EQ(describe(), (Lines{"stop 0/3", "stop 2/3"}));
  frameAt(21.75);
  EXPECT_EQ(describe(), Lines{});
  EXPECT_EQ(app_->colourIndex, 3);
  EXPECT_EQ(app_->previousColourIndex, 3);

  // On again over the same colour: silence until the matched sound changes.
  showColour(3);
  app_->soundReady = true;
  frameAt(22.0);
  EXPECT_EQ(describe(), Lines{});
  showColour(7);
  frameAt(22.25);
  EXPECT_EQ(describe(true), (Lines{"start 0/7 0.00 -1.00", "start 2/7 0.00 -1.00"}));
}
