// The readings sent as OSC over UDP to the address given with --osc.
#include <algorithm>

#include "src/app/ofApp.h"

void ofApp::openOsc() {
  osc.open(oscTarget);
}

// Starts from fresh defaults, so a reading that cannot be filled goes out as zero or empty, such
// as soundFile when colourIndex lies outside audioDir.
void ofApp::sendOsc() {
  OscReadings now;
  now.hueDegrees = hueDegrees;
  now.saturationPercent = saturationPercent;
  now.brightnessPercent = brightnessPercent;
  now.wavelength = wavelength;
  now.lightFrequency = lightFrequency;
  now.sonicFrequency = sonicFrequency;
  // Copies no more than both sides hold; harmonics beyond that stay 0.
  std::copy_n(harmonics.begin(), std::min(harmonics.size(), now.harmonics.size()), now.harmonics.begin());
  now.colourIndex = colourIndex;
  if (colourIndex >= 0 && static_cast<std::size_t>(colourIndex) < audioDir.size())
    now.soundFile = audioDir.getName(colourIndex);
  now.scanX = scanX;
  now.scanY = scanY;
  // Without a painting the division would be by zero. A scanX of 300 on a width of 1200 gives
  // 0.25.
  if (painting.getWidth() > 0 && painting.getHeight() > 0) {
    now.scanXNormal = static_cast<float>(scanX) / painting.getWidth();
    now.scanYNormal = static_cast<float>(scanY) / painting.getHeight();
  }
  std::copy_n(octaveStates.begin(), std::min(octaveStates.size(), now.octaves.size()), now.octaves.begin());

  osc.send(now);
}
