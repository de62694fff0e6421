#pragma once

#include <vector>

// One of the colours the instrument recognises: hue in degrees, saturation and brightness in per cent.
// Its position in the table is the index of its sound in every octave bank.
struct ReferenceColour {
  float hue;
  float saturation;
  float brightness;
};

constexpr int kReferenceColourCount = 14;
extern const ReferenceColour kReferenceColours[kReferenceColourCount];

// Half-widths of the windows around a reference colour; the tests are strict at both ends.
struct MatchTolerances {
  float hue = 15.0f;
  float saturation = 7.0f;
  float brightness = 12.0f;
};

// The index of the last reference colour whose windows hold the colour (the highest index wins),
// `current` when none does, and 1 (the grey sound) when `matchSaturation` is below 5 whatever matched.
// The hue window does not wrap around 0/360 degrees.
int findReferenceColour(const std::vector<ReferenceColour>& references, const MatchTolerances& tolerances,
                        float hueDegrees, float matchSaturation, float brightnessPercent, int current);
