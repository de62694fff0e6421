// Drawing of the whole window, once per frame after update; the panel draws over it.
#include <cmath>

#include "platform/core/Input.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Strings.h"
#include "platform/core/ThreadAnnotations.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Graphics.h"
#include "platform/window/System.h"
#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"
#include "ui/VxToggle.h"

using platform::mapLinear;

namespace {

// Labels, kLabelY and the values in drawReadouts are matched by index, so a new or moved row has
// to change in all three.
const char* const kLabels[] = {"HUE (degree):",    "SATURATION (%):",  "BRIGHTNESS (%):",
                               "WAVELENGTH (nm):", "LIGHT FREQ (Hz):", "SONIC FREQ (Hz):"};
constexpr float kLabelY[] = {215, 230, 245, 260, 275, 290};

}  // namespace

// Later calls paint over earlier ones, so the order here is the layering. The splash goes on after
// the instrument, while recording, status line and controllers come after the splash and stay
// visible during loading.
void ofApp::draw() {
  platform::onFrameThread();
  // The hand image stands in for the system pointer over a link; under the splash no hand shows.
  if (overLink && !loading) {
    platform::hideCursor();
  } else {
    platform::showCursor();
  }

  platform::setColor(255, 255, 255, 255);
  painting.draw(0, 0);

  drawScanIcon();
  if (gridMode) drawGridRings();

  platform::setColor(255);
  titleImage.draw(kPanelLeft, 30, 250, 29);

  drawMagnifierAndSwatch();
  drawReadouts();
  drawColourWheel();
  drawOctaveFrequencies();

  if (octaveLoading) fontMedium.drawString("loading...", 1060, 610);

  platform::setColor(0);
  fontMedium.drawString("by Quillfen for", kPanelLeft, 763);
  platform::setColor(255);
  logoImage.draw(kPanelLeft, 765, 160, 28);

  if (overLink) cursorImage.draw(platform::input::mouseX(), platform::input::mouseY(), 20, 22);

  if (loading) splashImage.draw(0, 0);
  recording.draw();
  if (!loading) drawSoundDeviceMark();
  status.draw(fontMedium, frameSeconds);
  controllers.draw();
}

// Needs an existing sound system and a built panel. The backend is asked about its output only
// when hasDevice() is true.
void ofApp::drawSoundDeviceMark() {
  platform::SoundSystem* sound = platform::SoundSystem::existing();
  if (!sound || !audioOnToggle || (sound->hasDevice() && sound->backend().hasOutputDevice())) return;
  // Beside the switch, which keeps its look: the instrument plays on, silently.
  const VxRectangle* beside = audioOnToggle->getPaddingRect();
  platform::setColor(200, 30, 30, 255);
  fontSmall.drawString("no sound device", beside->getX() + beside->getWidth() + 6.0f,
                       beside->getY() + beside->getHeight() * 0.5f + 4.0f);
}

void ofApp::drawScanIcon() {
  const int w = sampleWidth, h = sampleHeight;
  // From 20 pixels up the icon is drawn at the sample's size. Below that it stays 20 by 20 to
  // remain visible, and a faint outline shows the real sample area.
  if (w > 19) {
    turntableImage.setAnchorPoint(w / 2, h / 2);
    // Near the right edge only the icon moves, not scanX: with a painting 800 wide and w 40, scanX
    // 790 is past 780 and the icon is drawn at 780.
    const int x = scanX > painting.getWidth() - w / 2 ? scanX - w / 2 + 10 : scanX;
    turntableImage.draw(x, scanY, w, h);
  } else {
    turntableImage.setAnchorPoint(10, 10);
    turntableImage.draw(scanX, scanY, 20, 20);
    platform::noFill();
    platform::setColor(0, 0, 0, 32);
    platform::drawRect(scanX - w / 2, scanY - h / 2, w, h);
    platform::fill();
  }
}

void ofApp::drawGridRings() {
  for (int c = 0; c < kGridSide; ++c) {
    for (int r = 0; r < kGridSide; ++r) {
      // Cells are stored column by column: column 2, row 3 is at 2 * kGridSide + 3.
      if (gridCells[c * kGridSide + r] != 0) {
        platform::setColor(accentColour);
      } else {
        // A cell that is off still goes through the drawing below, but at alpha 0, so no ring
        // shows.
        platform::setColor(0, 0, 0, 0);
      }
      // Fixed for each column, not random: column 0 gives -2 and column 7 gives +2, which spreads
      // the rings slightly outwards.
      gridRingJitterX = mapLinear(c, 0, 7, -2, 2);
      gridRingJitterY = mapLinear(r, 0, 7, -2, 2);
      platform::noFill();
      platform::setLineWidth(3);
      platform::drawCircle(painting.getWidth() * 0.125f * c + gridRingOffset + gridRingJitterX + 45,
                           painting.getHeight() * 0.125f * r + gridRingOffset + gridRingJitterY + 45, 40);
      platform::setLineWidth(1);
    }
  }
}

void ofApp::drawMagnifierAndSwatch() {
  const int w = sampleWidth, h = sampleHeight;
  platform::setColor(255);
  // The area around the scan point is stretched to 100 by 100: a 20 pixel sample at scanX 300
  // starts at 290 and appears five times larger.
  painting.drawSubsection(825, 95, 100, 100, scanX - w / 2, scanY - h / 2, w, h);
  platform::noFill();
  platform::setColor(128);
  platform::setLineWidth(2);
  platform::drawRect(825, 95, 100, 100);
  platform::setLineWidth(1);
  platform::fill();

  platform::setColor(sampledColour);
  platform::fill();
  platform::drawRect(930, 95, 100, 100);
  // Fill stays off from here until the end of drawColourWheel, which turns it back on.
  platform::noFill();
  platform::setColor(128);
  platform::setLineWidth(2);
  platform::drawRect(930, 95, 100, 100);
  platform::setLineWidth(1);
}

void ofApp::drawReadouts() {
  platform::setColor(255);
  for (int i = 0; i < 6; ++i) fontLarge.drawString(kLabels[i], 825, kLabelY[i]);

  platform::setColor(accentColour);
  hueDegrees = mapLinear(hue, 0, 255, 0, 360);
  brightnessPercent = mapLinear(brightness, 0, 255, 0, 100);
  // matchSaturation is already in per cent, so unlike hue and brightness it is not mapped from
  // 0..255.
  const float values[] = {hueDegrees, matchSaturation, brightnessPercent, wavelength};
  for (int i = 0; i < 4; ++i) {
    labelText = platform::formatReadout(values[i], 1);
    fontLarge.drawString(labelText, 980, kLabelY[i]);
  }
  // Shown only when the last update refilled it.
  fontLarge.drawString(lightFrequencyText, 980, kLabelY[4]);
  lightFrequencyText.clear();
  labelText = platform::formatReadout(sonicFrequency, 1);
  fontLarge.drawString(labelText, 980, kLabelY[5]);
}

void ofApp::drawColourWheel() {
  const float W = wheelColourImage.getWidth();
  const float H = wheelColourImage.getHeight();
  const float cx = 1058 + W * 0.5f, cy = 95 + H * 0.5f;

  platform::setColor(255, 255, 255, 255);
  wheelColourImage.draw(1058, 95);
  // The black wheel darkens the coloured one as brightness falls: brightness 255 gives alpha 0,
  // brightness 55 gives alpha 200.
  platform::setColor(255, 255, 255, platform::toIntClamped(255 - brightness));
  wheelBlackImage.draw(1058, 95);

  // Saturation sets the distance from the centre, stopping 10 pixels short of the rim: on a wheel
  // 190 wide, 100 % is 85 pixels and 50 % is 42.5.
  const float m = mapLinear(matchSaturation, 0, 100, 0, W * 0.5f - 10);
  // Taking off 90 degrees puts hue 0 at the top. As y grows downwards, hue then runs clockwise,
  // with 90 degrees at the right.
  const float theta =
      static_cast<float>((static_cast<double>(mapLinear(hue, 0, 255, 0, 360)) - 90.0) * M_PI / 180.0);
  const float mx = cx + std::cos(theta) * m, my = cy + std::sin(theta) * m;

  platform::setColor(255, 255, 255, 255);
  platform::enableSmoothing();
  platform::drawLine(cx, cy, mx, my);
  // drawScanIcon draws this same image with other anchors, so each sets its own before drawing.
  turntableImage.setAnchorPoint(8, 8);
  turntableImage.draw(mx, my, 16, 16);

  platform::noFill();
  platform::setCircleResolution(64);
  platform::setColor(128);
  platform::enableSmoothing();
  platform::setLineWidth(2);
  // The radius is 1.5 less than half the width so that the 2 pixel line stays inside the wheel's
  // image.
  platform::drawCircle(cx, cy, W * 0.5f - 1.5f);
  platform::setLineWidth(1);
  platform::fill();
}

void ofApp::drawOctaveFrequencies() {
  platform::setColor(accentColour);
  for (int i = 0; i < kOctaveBanks; ++i) {
    // The size checks here and below cover vectors that setup has not filled yet.
    const float value = i < static_cast<int>(harmonics.size()) ? harmonics[i] : 0.0f;
    labelText = platform::formatReadout(value, 0);
    const float width = fontSmall.getStringBoundingBox(labelText, 0, 0).width;
    if (i < static_cast<int>(octaveStates.size()) && octaveStates[i] == 1) {
      // Each number is centred on its octave's column, 27 pixels apart: for i = 2 the centre is
      // 889, so a text 20 wide starts at 879.
      fontSmall.drawString(labelText, 835 + 27 * i - width / 2, 652);
    }
  }
}
