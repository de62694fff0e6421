// Colour sampling and its conversion to degrees, per cent, wavelength and frequencies.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/MathUtil.h"
#include "src/ColourAnalysis.h"
#include "src/ofApp.h"

using platform::mapLinear;

void ofApp::setColor(int x, int y) {
  scanX = x;
  scanY = y;
  // The scan point is stored even when sampling is skipped. A new painting has to reset
  // lastSampleX and lastSampleY, as replacePainting does, or the old colour would stay.
  if (x == lastSampleX && y == lastSampleY) return;

  // Read the window straight from the painting, and only the pixels that lie on it:
  // the mean is taken over those, so a window reaching past the edge is not darkened.
  const int left = scanX - sampleWidth / 2;
  const int top = scanY - sampleHeight / 2;
  // With sampleWidth 10 and x 2, left is -3, x0 is 0 and x1 is 7, so seven columns are averaged.
  const int x0 = std::max(0, left), x1 = std::min(painting.getWidth(), left + sampleWidth);
  const int y0 = std::max(0, top), y1 = std::min(painting.getHeight(), top + sampleHeight);

  hueSum = saturationSum = brightnessSum = 0.0f;
  int count = 0;
  // Straight from the pixel rows: sampling runs on every pointer move and for up to 64 grid cells.
  const std::uint8_t* pixels = painting.pixels().data();
  const int channels = painting.channels();
  const std::size_t stride = static_cast<std::size_t>(painting.getWidth()) * channels;
  // With fewer than three channels green and blue read the first byte again, which gives a grey.
  const int green = channels >= 3 ? 1 : 0, blue = channels >= 3 ? 2 : 0;
  for (int px = x0; px < x1; ++px) {
    const std::uint8_t* p = pixels + static_cast<std::size_t>(px) * channels + y0 * stride;
    for (int py = y0; py < y1; ++py, p += stride) {
      float h, s, v;
      platform::Colour::readHsb(p[0], p[green], p[blue], h, s, v);
      hueSum += h;
      saturationSum += s;
      brightnessSum += v;
      ++count;
    }
  }

  // A window wholly off the painting has no pixels: the previous colour stays, nothing triggers
  // and no division by zero happens.
  if (count > 0) {
    const float n = static_cast<float>(count);
    sampledColour.setHsb(hueSum / n, saturationSum / n, brightnessSum / n, 255.0f);
    hue = sampledColour.getHue();
    saturation = sampledColour.getSaturation();
    brightness = sampledColour.getBrightness();

    // Compared with the colour that last triggered, not the last sample, so a slow drift adds up.
    // With a hue step of 5 and steady saturation, hues 100, 103, 106 trigger again at 106.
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
  // Even black keeps a volume of 0.2; a brightness of 50 per cent gives 0.6.
  targetVolume = mapLinear(brightnessPercent, 0, 100, 0.2f, 1.0f);
  // In the dark, saturation counts a fifth: 60 per cent is matched as 12.
  matchSaturation = brightnessPercent < 10.0f ? saturationPercent / 5.0f : saturationPercent;
}

void ofApp::convertFrequencies() {
  hueToWavelength(hue);
  lightFrequency = static_cast<float>(static_cast<double>(speedOfLight) / (wavelength / 1e9));
  // Going down an octave halves the frequency: 500 nm is about 6e14 Hz, and 40 octaves lower about
  // 545 Hz.
  sonicFrequency = lightFrequency / std::exp2(octavesDown);
  scientificNumber(lightFrequency);
  harmonics.clear();
  for (int k = 0; k < 9; ++k) {
    // The factors are powers of two, 1, 2, 4 up to 256, so these are octaves of the sonic
    // frequency.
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
