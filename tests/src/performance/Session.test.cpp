// A state written by S and started from with --session: after the loading phase the instrument and
// its panel are as they were, and a new recording starts from that state; a session's presets reach
// presets.xml only when the player stores one.
#include "src/performance/Session.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "platform/sound/SoundSystem.h"
#include "src/app/ofApp.h"
#include "support/RecordingMidiBackend.h"
#include "support/TempDir.h"
#include "tests/src/OfflineApp.h"
#include "ui/VxNumberDialer.h"
#include "ui/VxRotarySlider.h"
#include "ui/VxToggle.h"

namespace {

class SessionTest : public test::OfflineAppTest {
 protected:
  // The MIDI backend and the recordings folder are put in place before setup(), so they are
  // already there when it runs. A session has to be loaded earlier still, before this is called.
  void prepare(ofApp& app, const std::string& recordings) {
    app.midiOut.setBackend(std::make_unique<test::RecordingMidiBackend>());
    app.recording.root = recordings;
    app.setup();
  }
  // The time is an absolute reading of the fixture's clock, not a step, and exactly one update()
  // follows it.
  void frameAt(ofApp& app, double seconds) {
    clock_.setSeconds(seconds);
    app.update();
  }
  // Directory order is unspecified, so a caller checks the count before it relies on an index. A
  // folder that does not exist makes the iterator throw.
  std::vector<std::string> performances(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : boost::filesystem::directory_iterator(folder)) {
      if (e.path().extension() == ".performance") found.push_back(e.path().string());
    }
    return found;
  }

  test::TempDir dir_;
};

// The part of a state a session carries over.
struct Carried {
  std::array<int, kOctaveBanks> octaves;
  std::array<std::array<int, kOctaveBanks>, kPresetCount> presets;
  std::string mode;
  bool audio, midi, saturation, pan, drag;
  float iconSize, dragAmount, speed;
  int gridColumn, gridRow;

  explicit Carried(const PerformanceState& s)
      : octaves(s.octaves),
        presets(s.presets),
        mode(s.mode),
        audio(s.audio),
        midi(s.midi),
        saturation(s.saturation),
        pan(s.pan),
        drag(s.drag),
        iconSize(s.iconSize),
        dragAmount(s.dragAmount),
        speed(s.speed),
        gridColumn(s.gridColumn),
        gridRow(s.gridRow) {}
  // Floats are compared exactly, so the trip through the saved text must bring back the same
  // value. A new field has to be added to the declaration, the constructor and this comparison;
  // left out here, a difference in it would go unnoticed.
  bool operator==(const Carried& o) const {
    return octaves == o.octaves && presets == o.presets && mode == o.mode && audio == o.audio &&
           midi == o.midi && saturation == o.saturation && pan == o.pan && drag == o.drag &&
           iconSize == o.iconSize && dragAmount == o.dragAmount && speed == o.speed &&
           gridColumn == o.gridColumn && gridRow == o.gridRow;
  }
};

TEST_F(SessionTest, WhatSWritesStartsTheInstrumentAsItWasOnceTheLoadingPhaseIsOver) {
  const std::string saved = dir_.file("saved");
  PerformanceState played;
  {
    // The inner scope destroys this instrument before the second one is made, so the saved file
    // and the copy in played are what remains of it.
    ofApp before;
    prepare(before, saved);
    frameAt(before, 10.5);
    // Starting from the instrument's own state leaves the fields not set below, such as audio, at
    // their values; the panel check further down expects audio to be on.
    PerformanceState s = before.performanceState();
    s.octaves = {0, 1, 1, 0, 0, 0, 0, 1};
    s.presets[2] = {1, 1, 0, 0, 0, 0, 0, 0};
    s.mode = "grid";
    s.gridColumn = 3, s.gridRow = 4;
    s.midi = s.pan = s.saturation = s.drag = true;
    s.iconSize = 33.0f, s.dragAmount = 0.25f, s.speed = 0.4f;
    before.applyPerformanceState(s);
    frameAt(before, 10.6);
    // The state is read back after a frame instead of using s, so the comparison is with what the
    // instrument really held when S was pressed.
    played = before.performanceState();
    before.keyPressed('S');
  }
  const std::vector<std::string> files = performances(saved);
  ASSERT_EQ(files.size(), 1u);

  ofApp after;
  std::string error;
  ASSERT_TRUE(after.session.load(files[0], error)) << error;
  prepare(after, dir_.file("recordings"));
  frameAt(after, 5.0);
  // Without this check at 5 seconds, a session applied too early would also pass the comparison at
  // 10.1.
  EXPECT_FALSE(Carried(after.performanceState()) == Carried(played)) << "applied during the loading phase";
  frameAt(after, 10.1);
  EXPECT_TRUE(Carried(after.performanceState()) == Carried(played));

  // The panel shows it.
  auto toggle = [&](const std::string& name) {
    // A missing widget, or one of another type, gives a null pointer and so reads as off.
    auto* t = dynamic_cast<VxToggle*>(after.gui->getWidget(name));
    return t && t->getValue();
  };
  // The bank is the column of the toggle's name and the row is 0; with the octaves set above,
  // banks 1, 2 and 7 are lit.
  for (int b = 0; b < kOctaveBanks; ++b)
    EXPECT_EQ(toggle("OCTAVES(" + std::to_string(b) + ",0)"), played.octaves[b] != 0) << b;
  EXPECT_TRUE(toggle("GRID"));
  EXPECT_TRUE(toggle("GRID-MATRIX(3,4)"));
  for (const char* name : {"MIDI OUT", "PAN OUT", "SATURATION OUT", "DRAG ON", "AUDIO ON"})
    EXPECT_TRUE(toggle(name)) << name;
  EXPECT_EQ(dynamic_cast<VxRotarySlider*>(after.gui->getWidget("TURNTABLESIZE-RS"))->getValue(), 33.0f);
  EXPECT_EQ(dynamic_cast<VxNumberDialer*>(after.gui->getWidget("SPEED-ND"))->getValue(), 0.4f);

  // A new recording starts from it.
  ASSERT_TRUE(after.recording.start());
  frameAt(after, 10.2);
  after.recording.stop();
  Performance recorded;
  // The recorder's path is cut to its file name and joined to the recordings folder, because dir_
  // takes names relative to its own root.
  ASSERT_TRUE(parsePerformance(
      dir_.read("recordings/" +
                boost::filesystem::path(after.recording.recorder().files().performance).filename().string()),
      recorded, error))
      << error;
  EXPECT_TRUE(Carried(recorded.state) == Carried(played));
}

// The second line gives two of the eight switches, so parsing stops at its end. A failed load must
// also leave nothing pending that could be applied later.
TEST_F(SessionTest, AMalformedSessionIsOneLineWithItsLineNumber) {
  dir_.write("bad.performance", "vireplex performance 1\noctaves 1 0\n");
  Session session;
  std::string error;
  EXPECT_FALSE(session.load(dir_.file("bad.performance"), error));
  EXPECT_EQ(error, dir_.file("bad.performance") +
                       ": line 2: expected 8 octave switches (0 or 1), found the end of the line");
  EXPECT_FALSE(session.pending());
}

// A null result means that no file table is being held back. Once keepFilePresets() has been given
// one, that table is returned until presetStored() drops it.
TEST(Session, ItsPresetsAreSavedOnlyWhenThePlayerStoresOne) {
  Session session;
  const Session::PresetTable file(kPresetCount, std::vector<int>(kOctaveBanks, 0));
  EXPECT_EQ(session.presetsToSave(), nullptr);  // no session: the presets played with are saved
  session.keepFilePresets(file);
  ASSERT_NE(session.presetsToSave(), nullptr);
  EXPECT_EQ(*session.presetsToSave(), file);
  session.presetStored();
  EXPECT_EQ(session.presetsToSave(), nullptr);
}

}  // namespace
