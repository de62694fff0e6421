// Scanning: where the scan point is, when the colour under it is sampled, and the pointer handlers.
#include "platform/core/MathUtil.h"
#include "platform/window/System.h"
#include "platform/window/Window.h"
#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/scan/ScanGeometry.h"

// The sweep moves first, so its step still uses the painting size, drag and margin set by the
// previous call.
void ofApp::sweepAndGeometry() {
  sweep.update();
  sweep.setLumenfieldWidth(painting.getWidth());
  sweep.setLumenfieldHeight(painting.getHeight());
  // Zero drag makes the friction factor 1, so a bouncing point keeps its speed; 5 would leave 95
  // per cent per frame.
  sweep.drag = dragOn ? dragAmount : 0.0f;
  const int size = platform::toIntClamped(turntableSize);
  sampleWidth = sampleHeight = size;
  edgeMargin = edgeMarginForIconSize(size);
  sweep.setEdgeMargin(edgeMargin);
}

void ofApp::sampleSweep() {
  const platform::Point p = sweep.drawly();
  setColor(platform::toIntClamped(p.x), platform::toIntClamped(p.y));
}

void ofApp::sampleGrid() {
  for (int column = 0; column < kGridSide; ++column) {
    for (int row = 0; row < kGridSide; ++row) {
      // Cells lie column after column: with a side of 8, column 2, row 3 is entry 19.
      if (gridCells[column * kGridSide + row] == 0) continue;
      const platform::Point centre = gridCellCentre(column, row, painting.getWidth(), painting.getHeight());
      scanX = static_cast<int>(centre.x);
      scanY = static_cast<int>(centre.y);
      setColor(scanX, scanY);
    }
  }

  // After a grid change the MIDI stage re-sends the note on every frame of one short rise.
  if (gridFadePending) {
    gridFade.setDurations(kGridResendSeconds, kGridResendSeconds);
    gridFade.fadeIn();
    // Raised on every call while the fade is pending, the last included; reaching the top clears
    // the flag and ends the repeats.
    noteTrigger = true;
    if (gridFade.isFadedIn()) {
      gridFade.fadeOut();
      gridFadePending = false;
    }
  }
}

void ofApp::mouseMoved(int x, int y) {
  recording.event(PerformanceEvent::pointer(PerformanceEvent::Kind::Move, x, y));
  // The link test needs the real height, since y is replaced below once the pointer is right of
  // the painting.
  const int pointerY = y;
  const int width = painting.getWidth();
  const int height = painting.getHeight();

  // Over the panel the vertical position freezes, so the scan point stays on the painting's edge.
  if (static_cast<float>(x) > static_cast<float>(width)) y = lastPointerY;
  lastPointerY = y;

  if (mouseMode) {
    // Comparing before and after keeps a move within one colour from counting as input to act on.
    const float was[] = {hue, saturation, brightness};
    setColor(clampToMargin(x, edgeMargin, width), clampToMargin(y, edgeMargin, height));
    if (was[0] != hue || was[1] != saturation || was[2] != brightness) inputToActOn_ = true;
  }

  overLink = stage.linksOpen() &&
             linkUnderPointer(x, pointerY, logoImage.getWidth(), logoImage.getHeight()) != Link::None;
  if (overLink) {
    platform::hideCursor();
  } else {
    platform::showCursor();
  }
}

void ofApp::mouseDragged(int x, int y, int) {
  // The right edge itself counts as inside; beyond it a drag is neither recorded nor passed on.
  if (x <= painting.getWidth())
    recording.event(PerformanceEvent::pointer(PerformanceEvent::Kind::Drag, x, y));
  if (x <= painting.getWidth()) sweep.mouseDraggedy(x, y, 1);
}

void ofApp::mousePressed(int x, int y, int) {
  // A press the controllers take gives no push and opens no link.
  if (controllers.pointerPressed(x, y)) return;
  if (x <= painting.getWidth())
    recording.event(PerformanceEvent::pointer(PerformanceEvent::Kind::Press, x, y));
  // Sets the point the first drag step is measured from; a stale one would add a false push to the
  // velocity.
  if (x <= painting.getWidth()) sweep.mousePressedy(x, y, 1);
  if (!stage.linksOpen()) return;
  switch (linkAtPress(x, y, logoImage.getWidth(), logoImage.getHeight(), platform::getWindowHeight())) {
    case Link::Credit:
      platform::openUrl(VIREPLEX_CREDIT_URL);
      break;
    case Link::Logo:
      platform::openUrl(VIREPLEX_LOGO_URL);
      break;
    case Link::None:
      break;
  }
}
