// The readings as OSC messages, and the application sending them to a real receiver.
#include "src/notes/OscReadings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"
#include "src/app/ofApp.h"
#include "support/OscReceiver.h"
#include "tests/src/AppSound.h"
#include "tests/src/Player.h"

namespace {

using namespace std::chrono_literals;
using platform::OscMessage;

// Checks which OSC messages a set of readings becomes and when the application sends them. The
// plain tests start from one fixed set of readings: one compares the complete message list, the
// other feeds altered readings to an OscChanges, which remembers what it last took. The
// application tests go through openOsc first, since nothing is sent until a target is open, and
// then either read back what a receiver got or check what is printed when the target cannot be
// used.
OscReadings someReadings() {
  OscReadings r;
  r.hueDegrees = 120.5f, r.saturationPercent = 80.0f, r.brightnessPercent = 60.25f;
  r.wavelength = 530.0f;
  r.lightFrequency = 5.65e14f, r.sonicFrequency = 32.1f;
  // The harmonics run from 2 to 10 times the sonic frequency: i = 0 gives 64.2 and i = 8 gives
  // 321.
  for (int i = 0; i < 9; ++i) r.harmonics[i] = 32.1f * (i + 2);
  r.colourIndex = 6, r.soundFile = "7.wav";
  r.scanX = 402, r.scanY = 100, r.scanXNormal = 0.5f, r.scanYNormal = 0.125f;
  r.octaves = {1, 0, 1, 0, 0, 0, 0, 1};
  return r;
}

TEST(OscReadings, EachReadingIsOneMessageWithItsValuesInOrder) {
  const OscReadings r = someReadings();
  // The harmonics are written as the same float products that someReadings computes, so they can
  // be compared exactly. Order counts too, both of the messages and of the values in each.
  const std::vector<OscMessage> expected = {
      {"/vireplex/hsb", {120.5f, 80.0f, 60.25f}},
      {"/vireplex/wavelength", {530.0f}},
      {"/vireplex/frequency", {5.65e14f, 32.1f}},
      {"/vireplex/harmonics",
       {32.1f * 2, 32.1f * 3, 32.1f * 4, 32.1f * 5, 32.1f * 6, 32.1f * 7, 32.1f * 8, 32.1f * 9, 32.1f * 10}},
      {"/vireplex/colour", {std::int32_t{6}, std::string("7.wav")}},
      {"/vireplex/scan", {std::int32_t{402}, std::int32_t{100}, 0.5f, 0.125f}},
      {"/vireplex/octaves", {1, 0, 1, 0, 0, 0, 0, 1}},
  };
  EXPECT_EQ(oscMessages(r), expected);
  EXPECT_EQ(oscNote(72, 3), (OscMessage{"/vireplex/note", {std::int32_t{72}, std::int32_t{3}}}));
}

TEST(OscReadings, AFrameSendsOnlyWhatChangedSinceTheLastOne) {
  OscChanges changes;
  OscReadings r = someReadings();
  // Seven is one message for each address in the list of the test above.
  EXPECT_EQ(changes.take(r).size(), 7u) << "the first frame sends every reading";
  EXPECT_TRUE(changes.take(r).empty());

  struct Case {
    const char* what;
    void (*change)(OscReadings&);
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"brightness", [](OscReadings& x) { x.brightnessPercent += 1; }, {"/vireplex/hsb"}},
      {"scan point", [](OscReadings& x) { x.scanY += 1; }, {"/vireplex/scan"}},
      {"one octave", [](OscReadings& x) { x.octaves[7] = 0; }, {"/vireplex/octaves"}},
      {"the sound's file alone", [](OscReadings& x) { x.soundFile = "other.wav"; }, {"/vireplex/colour"}},
      {"hue and what follows from it",
       [](OscReadings& x) {
         // Saturation and brightness stay as they were, yet the hsb message goes out because one
         // of its three values moved.
         x.hueDegrees = 10, x.wavelength = 640, x.lightFrequency = 4.7e14f, x.sonicFrequency = 26.6f;
         x.harmonics[8] = 1;
       },
       {"/vireplex/hsb", "/vireplex/wavelength", "/vireplex/frequency", "/vireplex/harmonics"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The readings are not reset between cases, so each change is measured against what the
    // previous case left behind.
    c.change(r);
    std::vector<std::string> sent;
    for (const OscMessage& m : changes.take(r)) sent.push_back(m.address);
    EXPECT_EQ(sent, c.sent);
    EXPECT_TRUE(changes.take(r).empty()) << "and not again";
  }
}

class CerrCapture {
 public:
  // The swap happens while old_ is initialised, which needs text_ to exist already: text_ must
  // stay declared before old_.
  CerrCapture() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  // The old buffer goes back before text_ is destroyed, or std::cerr would be left writing to a
  // buffer that is gone.
  ~CerrCapture() { std::cerr.rdbuf(old_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

// Through the application's own stages: a frame's changed readings, then the notes it struck.
TEST(OscReadings, TheApplicationSendsTheChangedReadingsThenTheNotesOfAFrame) {
  platform::ManualClock clock;
  platform::PlatformScope scope;  // ends before the clock it was given, after the application
  platform::setClock(&clock);
  test::OscReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  platform::LogCapture quiet;  // the MIDI port is not opened here
  test::CoutCapture out;
  ofApp app;
  test::Player player(app, clock);
  app.oscTarget = receiver.target();
  app.openOsc();
  ASSERT_TRUE(app.osc.isOpen());
  EXPECT_EQ(out.take(), "sending OSC to " + receiver.target() + "\n");

  app.octaveStates.assign(8, 0);
  app.setGUISC();
  // Octaves 0 and 2 are switched on, which gives the 1s in the octaves message and the two notes
  // checked below.
  for (const char* name : {"OCTAVES(0,0)", "OCTAVES(2,0)", "MIDI OUT"}) player.control(name, true);
  app.harmonics.assign(9, 1.0f);
  app.sonicFrequency = 32.7f;  // C1, MIDI note 24
  app.hueDegrees = 30, app.saturationPercent = 90, app.brightnessPercent = 100, app.brightness = 255;
  app.scanX = 100, app.scanY = 200;
  app.noteTrigger = true;
  // The notes have to be struck before sendOsc, which sends them after the readings of the same
  // frame.
  app.sendMidiNotes();
  app.sendOsc();
  // Nine is seven readings plus one note for each of the two octaves that are on.
  const std::vector<OscMessage>& first = receiver.waitFor(9, 30s);
  ASSERT_EQ(first.size(), 9u);
  EXPECT_EQ(first[0], (OscMessage{"/vireplex/hsb", {30.0f, 90.0f, 100.0f}}));
  EXPECT_EQ(first[5].address, "/vireplex/scan");
  EXPECT_EQ(first[5].arguments[0], platform::OscArgument{std::int32_t{100}});
  EXPECT_EQ(first[6], (OscMessage{"/vireplex/octaves", {1, 0, 1, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(first[7], oscNote(app.midiNote, 0));
  // Octave 2 sounds two octaves above octave 0, so its note is 2 * 12 = 24 higher.
  EXPECT_EQ(first[8], oscNote(app.midiNote + 24, 2));

  // A frame with nothing new sends nothing: the next message is the scan point's move.
  app.sendOsc();
  app.scanX = 101;
  app.sendOsc();
  // The receiver's list keeps growing, so the count is a total: the nine from before and one more,
  // found at index 9.
  const std::vector<OscMessage>& later = receiver.waitFor(10, 30s);
  ASSERT_EQ(later.size(), 10u);
  EXPECT_EQ(later[9].address, "/vireplex/scan");
  EXPECT_EQ(later[9].arguments[0], platform::OscArgument{std::int32_t{101}});
}

TEST(OscReadings, AnAddressThatCannotBeUsedIsOneLineAndTheProgramPlaysOnWithoutOsc) {
  // These are a host name that cannot resolve, a target without a port and a port that is not a
  // number.
  for (const char* target : {"no-such-host.invalid:9000", "localhost", "localhost:port"}) {
    SCOPED_TRACE(target);
    CerrCapture err;
    ofApp app;
    app.oscTarget = target;
    app.openOsc();
    EXPECT_FALSE(app.osc.isOpen());
    const std::string text = err.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // line's prefix.
    EXPECT_EQ(text.rfind("vireplex: --osc ", 0), 0u) << text;
    EXPECT_NE(text.find("playing on without OSC"), std::string::npos) << text;
  }
  // Without --osc nothing is opened or said.
  CerrCapture err;
  test::CoutCapture out;
  ofApp app;
  app.openOsc();
  EXPECT_FALSE(app.osc.isOpen());
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(out.take(), "");
}

}  // namespace
