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
// Also read by the generator of the default painting and sound bank.
inline constexpr ReferenceColour kReferenceColours[kReferenceColourCount] = {
    {316.1f, 68.4f, 14.9f}, {152.7f, 4.6f, 94.9f},  {205.0f, 10.44f, 9.0f}, {3.9f, 84.5f, 85.9f},
    {154.9f, 93.6f, 43.1f}, {252.0f, 78.8f, 64.7f}, {331.8f, 61.2f, 85.9f}, {248.6f, 56.4f, 92.6f},
    {203.1f, 73.1f, 96.1f}, {112.7f, 42.6f, 90.2f}, {229.6f, 92.5f, 83.5f}, {51.0f, 94.4f, 91.0f},
    {27.0f, 99.5f, 85.9f},  {221.3f, 79.4f, 38.0f},
};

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
