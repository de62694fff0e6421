/*
 * Checks the arithmetic that turns a frequency, a brightness, a saturation or a scan position into
 * MIDI values. A frequency first picks its note, and the bend is then measured from that note's
 * exact frequency, not from the whole-hertz one. Inputs off the scale must still give values that
 * fit the MIDI ranges.
 */
#include "src/notes/MidiMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MidiMath, NoteWholeHertzFrequencyAndBendFromTheExactNoteFrequency) {
  struct Case {
    const char* what;
    float frequency;
    int note, noteHz;
    double exactHz;
    int bend;
  };
  const Case cases[] = {
      {"A4", 440.0f, 69, 440, 440.0, 0},
      {"A0: its whole-hertz frequency is 27, but it needs no bend", 27.5f, 21, 27, 27.5, 0},
      {"440 nm", 38.73f, 27, 38, 38.890873, -294},
      {"380 nm", 44.8453369f, 29, 43, 43.653529, 1910},
      {"780 nm", 21.8477287f, 17, 21, 21.826764, 68},
      {"below a note: bent down", 439.0f, 69, 440, 440.0, -161},
      {"the whole-hertz frequency of a note is bent down to", 51.0f, 32, 51, 51.913087, -1258},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int note = midiNoteForFrequency(c.frequency);
    EXPECT_EQ(note, c.note);
    EXPECT_EQ(noteFrequencyHz(note), c.noteHz);
    EXPECT_NEAR(equalTemperedFrequency(note), c.exactHz, 1e-6);
    // One semitone is 4096 steps. For 38.73 Hz and note 27, 12 * log2(38.73 / 38.890873) is about
    // -0.0718 semitones, which gives -294.
    EXPECT_EQ(pitchBendOffset(c.frequency, note), c.bend);
  }
}

TEST(MidiMath, FrequenciesWithoutANoteStayInsideTheDataRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(midiNoteForFrequency(0.0f), 0);
  EXPECT_EQ(midiNoteForFrequency(-5.0f), 0);
  EXPECT_EQ(midiNoteForFrequency(nan), 0);
  EXPECT_EQ(midiNoteForFrequency(inf), 127);
  EXPECT_EQ(midiNoteForFrequency(1e6f), 127);
  EXPECT_EQ(noteFrequencyHz(0), 8);
  // Note 127 lies near 12543.85 Hz, so the whole-hertz value is cut off, not rounded.
  EXPECT_EQ(noteFrequencyHz(127), 12543);
  EXPECT_EQ(pitchBendOffset(nan, 27), 0);
  // A bend is a 14-bit number centred on 8192, so the offset can run from -8192 to 8191 and the
  // two ends are not symmetric.
  EXPECT_EQ(pitchBendOffset(1e6f, 27), 8191);
  EXPECT_EQ(pitchBendOffset(0.0f, 27), -8192);
}

TEST(MidiMath, VelocityAndControllerValues) {
  struct Case {
    const char* what;
    int (*compute)(float);
    float input;
    int expected;
  };
  // Velocity bottoms out at 1 because MIDI treats a note-on with velocity 0 as a note-off.
  // Saturation is halved and may reach 0; 255 would give 127.5 and stays at 127.
  const Case cases[] = {
      {"velocity of black", noteVelocity, 0.0f, 1},
      {"velocity truncated", noteVelocity, 2.0f, 1},
      {"velocity of mid grey", noteVelocity, 127.5f, 64},
      {"velocity of full brightness", noteVelocity, 255.0f, 127},
      {"velocity below the scale", noteVelocity, -40.0f, 1},
      {"velocity above the scale", noteVelocity, 400.0f, 127},
      {"saturation 0", saturationControllerValue, 0.0f, 0},
      {"saturation truncated", saturationControllerValue, 1.99f, 0},
      {"saturation 128", saturationControllerValue, 128.0f, 64},
      {"saturation 254", saturationControllerValue, 254.0f, 127},
      {"saturation 255 limited", saturationControllerValue, 255.0f, 127},
  };
  for (const Case& c : cases) EXPECT_EQ(c.compute(c.input), c.expected) << c.what;
}

TEST(MidiMath, PanSpansThePaintingLessItsMarginsAndStaysInRangeBeyondThem) {
  struct Case {
    int x, margin, expected;
  };
  const Case cases[] = {
      {10, 10, 0},
      {402, 10, 63},
      {795, 10, 127},
      {50, 50, 0},
      {402, 50, 63},
      {755, 50, 127},
      // Off the margins, as a path mode can put the scan point.
      {0, 10, 0},
      {-30, 50, 0},
      {805, 10, 127},
      {2000, 50, 127},
  };
  for (const Case& c : cases) {
    // The painting is 805 wide, so with a margin of 10 the scale runs from 10 to 795: x 402 gives
    // 392 / 785 * 127 = 63.4, cut to 63.
    EXPECT_EQ(panControllerValueFor(c.x, c.margin, 805), c.expected) << "x " << c.x << " margin " << c.margin;
  }
}
