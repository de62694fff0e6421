/*
 * Turns frequencies, colour readings and the scan position into numbers in MIDI ranges. Each
 * conversion to MIDI ends in roundInto or truncateInto, which clamp before the cast, so infinities
 * and wild inputs still give a value in range.
 */
#include "src/notes/MidiMath.h"

#include <algorithm>
#include <cmath>

#include "platform/core/MathUtil.h"

namespace {

// Rounds half away from zero into [low, high]; a value that is not a number gives `fallback`.
int roundInto(double value, int low, int high, int fallback) {
  // Tested first because clamp lets NaN through, and casting NaN to int is undefined.
  if (std::isnan(value)) return fallback;
  return static_cast<int>(std::round(std::clamp(value, double(low), double(high))));
}

int truncateInto(float value, int low, int high) {
  if (std::isnan(value)) return low;
  return static_cast<int>(std::clamp(value, float(low), float(high)));
}

}  // namespace

int midiNoteForFrequency(float frequency) {
  // 880 Hz is one octave up, giving 12 + 69 = 81. Zero gives minus infinity, clamped to 0; a
  // negative frequency gives NaN, hence the fallback.
  const float octaves = std::log2(frequency / 440.0f);
  return roundInto(12.0 * static_cast<double>(octaves) + 69.0, 0, 127, 0);
}

int noteFrequencyHz(int note) {
  return static_cast<int>(equalTemperedFrequency(note));
}

double equalTemperedFrequency(int note) {
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

int pitchBendOffset(float frequency, int note) {
  // From the whole-hertz frequency a receiver would play up to 67 cents sharp.
  const float octaves = std::log2(frequency / static_cast<float>(equalTemperedFrequency(note)));
  // 49152 is 12 x 4096, an octave in bend steps: one semitone up is 1/12 octave, or 4096.
  return roundInto(static_cast<double>(octaves) * 49152.0, -8192, 8191, 0);
}

int noteVelocity(float brightness) {
  return truncateInto(1.0f + brightness / 255.0f * 126.0f, 1, 127);
}

int saturationControllerValue(float saturation) {
  // Scaled by 128, so 127.5 gives 64; full saturation reaches 128 and is clamped to 127.
  return truncateInto(saturation / 255.0f * 128.0f, 0, 127);
}

int panControllerValueFor(int scanX, int edgeMargin, int paintingWidth) {
  const float value = platform::mapLinear(static_cast<float>(scanX), static_cast<float>(edgeMargin),
                                          static_cast<float>(paintingWidth - edgeMargin), 0.0f, 127.0f);
  return truncateInto(value, 0, 127);
}
