/*
 * Turns a sampled colour into the index of the sound to play.
 */
#include "src/colour/ReferenceColours.h"

namespace {

// Strict at both ends: with centre 51 and half-width 15, 36 and 66 fail.
bool inside(float value, float centre, float halfWidth) {
  return value > centre - halfWidth && value < centre + halfWidth;
}

}  // namespace

int findReferenceColour(const std::vector<ReferenceColour>& references, const MatchTolerances& tolerances,
                        float hueDegrees, float matchSaturation, float brightnessPercent, int current) {
  int index = current;
  for (std::size_t i = 0; i < references.size(); ++i) {
    const ReferenceColour& r = references[i];
    if (inside(hueDegrees, r.hue, tolerances.hue) &&
        inside(matchSaturation, r.saturation, tolerances.saturation) &&
        inside(brightnessPercent, r.brightness, tolerances.brightness)) {
      index = static_cast<int>(i);
    }
  }
  // Comes after the loop to override a match: a dark colour of 20 % saturation arrives from
  // scaleColour as 4, so gets 1.
  if (matchSaturation < 5.0f) index = 1;
  return index;
}
