#pragma once

// The numbers that the colour turns into on the MIDI port. Every result is a value that can go
// out as it is: notes, velocities and controller values lie in 0..127, bends in -8192..8191.

// Equal-tempered note nearest to `frequency` (A4 = 440 Hz = note 69). A frequency with no note
// (zero, negative, not a number) gives 0; one above the range gives 127.
int midiNoteForFrequency(float frequency);

// Frequency of `note` in whole hertz, truncated: the note's frequency as the program keeps it.
int noteFrequencyHz(int note);

// Exact equal-tempered frequency of `note` in hertz, 440 x 2^((note - 69) / 12).
double equalTemperedFrequency(int note);

// Offset from the bend centre that takes `note`, sounding at its exact equal-tempered frequency,
// to `frequency`: 4096 per semitone (a bend range of two semitones). 0 when it has no value.
int pitchBendOffset(float frequency, int note);

// Note-on velocity 1..127 for a brightness on the 0..255 scale: a note on never carries 0,
// which receivers read as a note off.
int noteVelocity(float brightness);

// Controller value 0..127 for a saturation on the 0..255 scale.
int saturationControllerValue(float saturation);

// Controller value 0..127 for the horizontal scan position: the painting less its margins spans
// the whole range, points beyond the margins stay at the ends.
int panControllerValueFor(int scanX, int edgeMargin, int paintingWidth);
