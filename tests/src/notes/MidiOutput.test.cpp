// What the application puts on its MIDI port, byte for byte, through a recording backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include "src/app/ofApp.h"
#include "support/RecordingMidiBackend.h"
#include "tests/src/AppSound.h"
#include "tests/src/Player.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr float kHue440nm = 2125.0f / 12.0f;
constexpr float kHue380nm = 244.375f;

// The MIDI stage fed the colour it converts, its switches set on the panel.
class MidiOutput : public testing::Test {
 protected:
  void SetUp() override {
    platform::setClock(&clock_);
    auto recording = std::make_unique<test::RecordingMidiBackend>();
    port_ = recording.get();
    app_.midiOut.setBackend(std::move(recording));
    ASSERT_TRUE(app_.midiOut.openVirtualPort("Vireplex MIDI Out"));
    app_.octaveStates.assign(8, 0);
    app_.edgeMargin = 10;
    app_.setGUISC();
    ASSERT_TRUE(app_.gui);
  }

  test::Player player() { return test::Player(app_, clock_); }

  void switchOn(std::initializer_list<const char*> names) {
    for (const char* name : names) player().control(name, true);
  }
  // Banks switched on at their switches, and the frame's note that one is on.
  void banksOn(std::vector<int> banks) {
    for (int b : banks) player().control(VxToggleMatrix::cellName("OCTAVES", b, 0), true);
    app_.updateActiveOctaves();
  }

  // What went out, once the sender has handed on everything queued.
  const std::vector<Bytes>& sent() {
    EXPECT_TRUE(app_.midiOut.flush(test::kAllSent));
    return port_->messages;
  }

  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after the application
  ofApp app_;
  test::RecordingMidiBackend* port_ = nullptr;
};

}  // namespace

TEST_F(MidiOutput, TwoBanksWithBothControllersSendTheirMessagesInOrder) {
  banksOn({0, 2});
  switchOn({"MIDI OUT", "SATURATION OUT", "PAN OUT"});
  app_.noteTrigger = true;
  app_.previousMidiNote = 20;
  app_.sonicFrequency = 27.5f;  // exactly note 21, whose whole-hertz frequency is 27
  app_.brightness = 255.0f;
  app_.saturation = 128.0f;
  app_.scanX = 402;

  app_.sendMidiNotes();

  // clang-format off
  EXPECT_EQ(sent(), (std::vector<Bytes>{
                        {0x80, 20, 0}, {0x90, 21, 127},   // bank 0
                        {0x80, 44, 0}, {0x90, 45, 127},   // bank 2: the previous note released there too
                        {0xE0, 0x00, 0x40},               // 8192: no bend
                        {0xB0, 52, 64},
                        {0xB0, 10, 63},
                    }));
  // clang-format on
  EXPECT_EQ(app_.midiNote, 21);
  EXPECT_EQ(app_.previousMidiNote, 21);
  EXPECT_EQ(app_.midiNoteFrequency, 27);
  EXPECT_EQ(app_.pitchBendValue, 0);
  EXPECT_EQ(app_.panControllerValue, 63);
  EXPECT_FALSE(app_.noteTrigger);
}

TEST_F(MidiOutput, WithNoBankOnOnlyTheControllersGoOutAndTheTriggerIsCleared) {
  switchOn({"MIDI OUT", "SATURATION OUT", "PAN OUT"});
  app_.noteTrigger = true;
  app_.sonicFrequency = 38.73f;
  app_.saturation = 255.0f;
  app_.scanX = 795;

  app_.sendMidiNotes();

  EXPECT_EQ(sent(), (std::vector<Bytes>{{0xB0, 52, 127}, {0xB0, 10, 127}}));
  EXPECT_FALSE(app_.noteTrigger);
  EXPECT_EQ(app_.previousMidiNote, 27);
}

TEST_F(MidiOutput, PanControllerStaysADataByteForScanPointsOffTheMargins) {
  switchOn({"MIDI OUT", "PAN OUT"});
  app_.sonicFrequency = 38.73f;
  for (int x : {-40, 0, 5, 800, 805, 1200}) {
    app_.scanX = x;
    app_.noteTrigger = true;
    app_.sendMidiNotes();
  }
  EXPECT_EQ(
      sent(),
      (std::vector<Bytes>{
          {0xB0, 10, 0}, {0xB0, 10, 0}, {0xB0, 10, 0}, {0xB0, 10, 127}, {0xB0, 10, 127}, {0xB0, 10, 127}}));
  EXPECT_EQ(app_.panControllerValue, 127);
}

TEST_F(MidiOutput, NothingIsSentUnlessMidiOutIsOnAndANoteIsDue) {
  banksOn({0});
  switchOn({"SATURATION OUT", "PAN OUT"});
  app_.sonicFrequency = 38.73f;

  player().control("MIDI OUT", false);
  app_.noteTrigger = true;
  app_.sendMidiNotes();
  EXPECT_TRUE(app_.noteTrigger) << "kept for the moment MIDI out is switched on";

  player().control("MIDI OUT", true);
  app_.noteTrigger = false;
  app_.sendMidiNotes();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(app_.previousMidiNote, 0);
}

// Stage G of the frame, on the colour stage B converted: hue -> wavelength -> sonic frequency.
TEST_F(MidiOutput, TheMidiStageSendsTheConvertedColourOnlyWhenOnAndDue) {
  struct Case {
    bool midiOutOn, noteTrigger;
    float hue;
    std::vector<Bytes> expected;
  };
  const Case cases[] = {
      {true, true, kHue440nm, {{0x80, 0, 0}, {0x90, 27, 1}, {0xE0, 0x5A, 0x3D}}},  // -294
      {true, true, kHue380nm, {{0x80, 0, 0}, {0x90, 29, 1}, {0xE0, 0x76, 0x4E}}},  // 1910
      {true, false, kHue440nm, {}},
      {false, true, kHue440nm, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "on " << c.midiOutOn << " due " << c.noteTrigger << " hue " << c.hue);
    ofApp app;
    auto recording = std::make_unique<test::RecordingMidiBackend>();
    test::RecordingMidiBackend* port = recording.get();
    app.midiOut.setBackend(std::move(recording));
    ASSERT_TRUE(app.midiOut.openVirtualPort("Vireplex MIDI Out"));
    app.octaveStates.assign(8, 0);
    app.setGUISC();
    test::Player player(app, clock_);
    app.loading = false;
    player.control("MOUSE", true);  // no sampling stage: the colour is the one set here
    player.control("OCTAVES(0,0)", true);
    player.control("MIDI OUT", c.midiOutOn);
    app.hue = c.hue;
    app.noteTrigger = c.noteTrigger;

    app.runStages();

    ASSERT_TRUE(app.midiOut.flush(test::kAllSent));
    EXPECT_EQ(port->messages, c.expected);
    EXPECT_EQ(app.noteTrigger, c.noteTrigger && !c.midiOutOn);
  }
}

// Whatever the colour, a receiver that plays the note and the bend as sent sounds the sonic frequency
// the screen shows: hue -> wavelength -> sonic frequency as the frame converts them, across the whole
// visible range.
TEST_F(MidiOutput, NotePlusBendAsSentLandWithinACentOfTheSonicFrequencyAcrossTheVisibleRange) {
  banksOn({0});
  player().control("MIDI OUT", true);
  struct Row {
    float wavelength, sonicFrequency;
  };
  std::vector<float> hues;
  for (int step = 0; step <= 1020; ++step) hues.push_back(step * 0.25f);
  hues.push_back(kHue380nm);
  hues.push_back(std::nextafter(kHue380nm, 255.0f));  // the long end, 780 nm, is open
  std::vector<Row> rows;
  for (float hue : hues) {
    app_.hue = hue;
    app_.scaleColour();
    app_.convertFrequencies();
    if (app_.wavelength == 0.0f) continue;  // the one hue the wavelength table leaves out
    rows.push_back({app_.wavelength, app_.sonicFrequency});
    app_.noteTrigger = true;
    app_.sendMidiNotes();
  }

  ASSERT_EQ(sent().size(), 3 * rows.size());
  float shortest = 1000.0f, longest = 0.0f;
  double worstCents = 0.0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Bytes& on = sent()[3 * i + 1];
    const Bytes& bend = sent()[3 * i + 2];
    ASSERT_EQ(on[0], 0x90);
    ASSERT_EQ(bend[0], 0xE0);
    const int semitones4096 = (bend[1] | bend[2] << 7) - 8192;
    const double played = 440.0 * std::pow(2.0, (on[1] - 69 + semitones4096 / 4096.0) / 12.0);
    const double cents = 1200.0 * std::log2(played / rows[i].sonicFrequency);
    EXPECT_LE(std::fabs(cents), 1.0) << rows[i].wavelength << " nm, " << rows[i].sonicFrequency
                                     << " Hz: note " << int(on[1]) << " bend " << semitones4096;
    worstCents = std::max(worstCents, std::fabs(cents));
    shortest = std::min(shortest, rows[i].wavelength);
    longest = std::max(longest, rows[i].wavelength);
  }
  EXPECT_NEAR(shortest, 380.0f, 0.01f);
  EXPECT_NEAR(longest, 780.0f, 0.01f);
  RecordProperty("worstCents", std::to_string(worstCents));
}

TEST_F(MidiOutput, ReleaseAllNotesSendsNoteOffForEveryNoteOnChannelOneWhateverMidiOut) {
  player().control("MIDI OUT", false);
  app_.releaseAllNotes();
  ASSERT_EQ(sent().size(), 128u);
  for (int n = 0; n < 128; ++n) EXPECT_EQ(sent()[n], (Bytes{0x80, static_cast<unsigned char>(n), 0}));
}

TEST_F(MidiOutput, PanicSendsNoteOffForEveryNoteOfEveryChannelChannelByChannel) {
  player().control("MIDI OUT", false);
  app_.midiPanic();
  ASSERT_EQ(sent().size(), 2048u);
  EXPECT_EQ(sent().front(), (Bytes{0x80, 0x00, 0x00}));
  EXPECT_EQ(sent()[128], (Bytes{0x81, 0x00, 0x00}));
  EXPECT_EQ(sent().back(), (Bytes{0x8F, 0x7F, 0x00}));
  for (std::size_t i = 0; i < sent().size(); ++i) {
    ASSERT_EQ(sent()[i],
              (Bytes{static_cast<unsigned char>(0x80 + i / 128), static_cast<unsigned char>(i % 128), 0}))
        << "message " << i;
  }
}

TEST_F(MidiOutput, ReleaseCurrentNotesReleasesPreviousAndCurrentNoteInEveryOctaveWhileMidiOutIsOn) {
  app_.previousMidiNote = 20;
  app_.midiNote = 21;

  player().control("MIDI OUT", false);
  app_.releaseCurrentNotes();
  EXPECT_TRUE(sent().empty());

  player().control("MIDI OUT", true);
  app_.releaseCurrentNotes();
  std::vector<Bytes> expected;
  for (unsigned char k = 0; k < 8; ++k) {
    expected.push_back({0x80, static_cast<unsigned char>(20 + 12 * k), 0});
    expected.push_back({0x80, static_cast<unsigned char>(21 + 12 * k), 0});
  }
  EXPECT_EQ(sent(), expected);
}

namespace {

// The application's own exit, in a data folder of its own; the port records what went out before
// it closed.
class MidiAtExit : public test::AppSoundTest {
 protected:
  struct Port : test::RecordingMidiBackend {
    std::size_t sentAtClose = 0;
    void closePort() override {
      sentAtClose = messages.size();
      test::RecordingMidiBackend::closePort();
    }
  };

  // A new application, its port open, MIDI out on and banks 0 and 2 on.
  void freshApp() {
    app_ = std::make_unique<ofApp>();
    auto port = std::make_unique<Port>();
    port_ = port.get();
    app_->midiOut.setBackend(std::move(port));
    ASSERT_TRUE(app_->midiOut.openVirtualPort("Vireplex MIDI Out"));
    app_->octaveStates.assign(8, 0);
    buildPanel();
    for (const char* name : {"OCTAVES(0,0)", "OCTAVES(2,0)", "MIDI OUT"}) player().control(name, true);
    app_->updateActiveOctaves();
  }

  void strike(float sonicFrequency) {
    app_->sonicFrequency = sonicFrequency;
    app_->noteTrigger = true;
    app_->sendMidiNotes();
  }

  Port* port_ = nullptr;
};

}  // namespace

// Notes left on when the port closes would hang on the receiving synthesiser.
TEST_F(MidiAtExit, EveryNoteStillSoundingIsReleasedBeforeThePortCloses) {
  constexpr float kNote27 = 38.73f, kNote29 = 44.845f;
  struct Case {
    const char* what;
    std::function<void()> since;  // after notes 29 and 53 were struck in banks 0 and 2
    std::vector<Bytes> atExit;
  };
  const Case cases[] = {
      {"nothing since", [] {}, {{0x80, 29, 0}, {0x80, 53, 0}}},
      // As a session put back with MIDI off would leave it: the notes held are still released.
      {"MIDI OUT off with notes held", [this] { app_->midiOutOn = false; }, {{0x80, 29, 0}, {0x80, 53, 0}}},
      {"a bank switched off", [this] { player().control("OCTAVES(2,0)", false); }, {}},
      {"a panic", [this] { player().control("MIDI PANIC", true); }, {}},
      {"the grid left",
       [this] {
         player().control("GRID", true);
         player().control("MOUSE", true);
       },
       {}},
      {"bank 2 off and a new colour in bank 0",
       [&] {
         player().control("OCTAVES(2,0)", false);
         app_->sonicFrequency = kNote27;
         app_->noteTrigger = true;
         app_->sendMidiNotes();
       },
       {{0x80, 27, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshApp();
    strike(kNote27);
    strike(kNote29);
    c.since();
    ASSERT_TRUE(app_->midiOut.flush(test::kAllSent));
    const std::size_t before = port_->messages.size();

    app_->exit();

    const std::vector<Bytes> atExit(port_->messages.begin() + static_cast<long>(before),
                                    port_->messages.end());
    EXPECT_EQ(atExit, c.atExit);
    EXPECT_EQ(port_->sentAtClose, port_->messages.size()) << "sent after the port closed";
    EXPECT_EQ(port_->closes, 1);
  }
}
