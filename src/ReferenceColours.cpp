/*
 * Holds the table of reference colours and matches a measured colour against a list the caller
 * supplies, falling back on the index passed in.
 */
#include "src/ReferenceColours.h"

const ReferenceColour kReferenceColours[kReferenceColourCount] = {
    {316.1f, 68.4f, 14.9f}, {152.7f, 4.6f, 94.9f},  {205.0f, 10.44f, 9.0f}, {3.9f, 84.5f, 85.9f},
    {154.9f, 93.6f, 43.1f}, {252.0f, 78.8f, 64.7f}, {331.8f, 61.2f, 85.9f}, {248.6f, 56.4f, 92.6f},
    {203.1f, 73.1f, 96.1f}, {112.7f, 42.6f, 90.2f}, {229.6f, 92.5f, 83.5f}, {51.0f, 94.4f, 91.0f},
    {27.0f, 99.5f, 85.9f},  {221.3f, 79.4f, 38.0f},
};

namespace {

bool inside(float value, float centre, float halfWidth) {
  return value > centre - halfWidth && value < centre + halfWidth;
}

}  // namespace

int findReferenceColour(const std::vector<ReferenceColour>& references, const MatchTolerances& tolerances,
                        float hueDegrees, float matchSaturation, float brightnessPercent, int current) {
  int index = current;
  // No early exit: with the default tolerances, hue 40, saturation 97 and brightness 88 fit
  // entries 11 and 12, giving 12.
  for (std::size_t i = 0; i < references.size(); ++i) {
    const ReferenceColour& r = references[i];
    if (inside(hueDegrees, r.hue, tolerances.hue) &&
        inside(matchSaturation, r.saturation, tolerances.saturation) &&
        inside(brightnessPercent, r.brightness, tolerances.brightness)) {
      index = static_cast<int>(i);
    }
  }
  // Has to follow the loop: hue 205, saturation 4, brightness 9 fits entry 2, yet gives 1.
  if (matchSaturation < 5.0f) index = 1;
  return index;
}
