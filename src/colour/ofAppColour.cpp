// Colour sampling and its conversion to degrees, per cent, wavelength and frequencies.
#include <algorithm>
#include <cmath>

#include "platform/core/MathUtil.h"
#include "src/app/ofApp.h"
#include "src/colour/ColourAnalysis.h"
#include "src/colour/WindowSums.h"
#include "src/instrument/InstrumentSizes.h"

using platform::mapLinear;

void ofApp::setColor(int x, int y) {
  scanX = x;
  scanY = y;
  if (x == lastSampleX && y == lastSampleY) return;

  // Only the pixels that lie on the painting are read: the mean is taken over those, so a window
  // reaching past the edge is not darkened.
  paintingReadings.follow(painting);
  const int left = scanX - sampleWidth / 2;
  const int top = scanY - sampleHeight / 2;
  const int x0 = std::max(0, left), x1 = std::min(paintingReadings.width(), left + sampleWidth);
  const int y0 = std::max(0, top), y1 = std::min(paintingReadings.height(), top + sampleHeight);

  // Local sums, in column order: the running sums are the whole cost of a sample, and members
  // could alias the tables and be stored back on every pixel.
  float hues = 0.0f, saturations = 0.0f, brightnesses = 0.0f;
  int count = 0;
  WindowSums kept;
  kept.x0 = x0, kept.y0 = y0, kept.x1 = x1, kept.y1 = y1;
  if (x0 < x1 && y0 < y1 && livePainting.recordedSums(kept)) {
    // A render of a recording over a camera: the sums the recording read from the camera's frame.
    hues = kept.hues, saturations = kept.saturations, brightnesses = kept.brightnesses;
    count = (x1 - x0) * (y1 - y0);
  } else if (x0 < x1 && y0 < y1) {
    const int rows = y1 - y0;
    for (int px = x0; px < x1; ++px) {
      const float* h = paintingReadings.hueColumn(px) + y0;
      const float* s = paintingReadings.saturationColumn(px) + y0;
      const float* v = paintingReadings.brightnessColumn(px) + y0;
      for (int i = 0; i < rows; ++i) {
        hues += h[i];
        saturations += s[i];
        brightnesses += v[i];
      }
    }
    count = (x1 - x0) * rows;
    kept.hues = hues, kept.saturations = saturations, kept.brightnesses = brightnesses;
    livePainting.sampled(kept);
  }
  hueSum = hues;
  saturationSum = saturations;
  brightnessSum = brightnesses;

  if (count > 0) {
    const float n = static_cast<float>(count);
    sampledColour.setHsb(hueSum / n, saturationSum / n, brightnessSum / n, 255.0f);
    hue = sampledColour.getHue();
    saturation = sampledColour.getSaturation();
    brightness = sampledColour.getBrightness();

    const bool unchanged = lastTriggerHue >= hue - hueChangeStep && lastTriggerHue <= hue + hueChangeStep &&
                           lastTriggerSaturation >= saturation - saturationChangeStep &&
                           lastTriggerSaturation <= saturation + saturationChangeStep;
    if (!unchanged && brightness >= 10.0f) {
      noteTrigger = true;
      lastTriggerHue = hue;
      lastTriggerSaturation = saturation;
    }
  }

  lastSampleX = scanX;
  lastSampleY = scanY;
}

void ofApp::scaleColour() {
  if (hue <= 0.01f) hue = 0.01f;
  hueDegrees = mapLinear(hue, 0, 255, 0, 360);
  saturationPercent = mapLinear(saturation, 0, 255, 0, 100);
  brightnessPercent = mapLinear(brightness, 0, 255, 0, 100);
  targetVolume = mapLinear(brightnessPercent, 0, 100, 0.2f, 1.0f);
  matchSaturation = brightnessPercent < 10.0f ? saturationPercent / 5.0f : saturationPercent;
}

void ofApp::convertFrequencies() {
  hueToWavelength(hue);
  lightFrequency = static_cast<float>(static_cast<double>(speedOfLight) / (wavelength / 1e9));
  sonicFrequency = lightFrequency / std::exp2(octavesDown);
  scientificNumber(lightFrequency);
  harmonics.clear();
  for (int k = 0; k < kHarmonics; ++k) {
    harmonics.push_back(static_cast<float>(static_cast<int>(std::pow(2.0, k))) * sonicFrequency);
  }
}

float ofApp::hueToWavelength(float hueValue) {
  wavelength = hueToWavelengthNm(hueValue);
  return wavelength;
}

void ofApp::scientificNumber(float value) {
  lightFrequency = value;
  lightFrequencyText = scientificText(lightFrequency, lightFrequencyText);
}
