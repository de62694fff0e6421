/*
 * Adds a title label to a canvas and filters mouse and key events before the base canvas gets
 * them. A press goes through the one-shot ignore flag, then the gate, then the title test, and
 * only then to the widgets. A title press sets titleHit and the grab offset, which drags use until
 * the release. Minifying hides widgets through their visibility and refits the canvas, so no
 * widget is deleted by it.
 */
#include "ui/VxSuperCanvas.h"

#include "platform/core/Clock.h"
#include "platform/core/Input.h"
#include "platform/files/XmlSettings.h"
#include "ui/VxLabel.h"

VxSuperCanvas::VxSuperCanvas(const std::string& title_, const VxRectangle& r, int titleFontSize_)
    : VxCanvas(r) {
  superInit(title_, titleFontSize_);
}

VxSuperCanvas::~VxSuperCanvas() {
  // The title label goes with the other widgets in the canvas's destructor.
  headerWidgets.clear();
}

// Creates and registers the label but does not place it; callers pass the result to
// addWidgetPosition().
VxLabel* VxSuperCanvas::makeTitleLabel() {
  titleLabel = new VxLabel(rect->width - 2.0f * widgetSpacing, title, titleFontSize);
  titleLabel->setEmbedded(true);
  headerWidgets.push_back(titleLabel);
  return titleLabel;
}

void VxSuperCanvas::superInit(const std::string& title_, int size) {
  titleFontSize = size;
  title = title_;
  kind = VX_WIDGET_SUPERCANVAS;
  addWidgetPosition(makeTitleLabel(), defaultPosition, defaultAlignment, false);
  doubleClickInterval = 0.35f;
  minified = false;
  lastHitTime = 0.0f;
  titleHit = false;
  hitPoint = platform::Point{};
}

void VxSuperCanvas::setMinified(bool m) {
  if (m == minified) return;
  minified = m;
  if (m) {
    // The title is in both lists, so everything is hidden first and the header shown again
    // afterwards.
    for (std::size_t i = 0; i < widgets.size(); ++i) widgets[i]->setVisible(false);
    for (VxWidget* w : headerWidgets) w->setVisible(true);
  } else {
    for (std::size_t i = 0; i < widgets.size(); ++i) widgets[i]->setVisible(true);
  }
  autoSizeToFitWidgets();
}

void VxSuperCanvas::autoSizeToFitWidgets() {
  VxCanvas::autoSizeToFitWidgets();
  // This has to follow the base fit, which settles the width. With a width of 200 and a spacing of
  // 4, the title gets 192.
  if (titleLabel) titleLabel->getRect()->setWidth(rect->width - 2.0f * widgetSpacing);
}

void VxSuperCanvas::removeWidgets() {
  VxCanvas::removeWidgets();
  // These pointers refer to widgets that have just been deleted, so they are dropped before the
  // new title is registered.
  headerWidgets.clear();
  placementHistory.clear();
  addWidgetPosition(makeTitleLabel(), VX_WIDGET_POSITION_DOWN, VX_ALIGN_FREE, false);
}

void VxSuperCanvas::onMousePressed(platform::MouseEventArgs& e) {
  // The flag is used up before the gate is asked, so a press the gate would refuse also consumes
  // it.
  if (pressIgnored) {
    pressIgnored = false;
    return;
  }
  if (pressGate && !pressGate(e.x, e.y)) return;
  if (rect->inside(e.x, e.y) && titleLabel && titleLabel->isHit(e.x, e.y)) {
    titleHit = true;
    // A press at (130, 60) on a canvas at (100, 50) stores (30, 10); dragging to (150, 80) then
    // puts the canvas at (120, 70).
    hitPoint = platform::Point{e.x - rect->getX(true), e.y - rect->getY(true)};
    const float now = platform::getElapsedTimef();
    // With an interval of 0.35, title presses at 10.0 and 10.2 seconds toggle the canvas. The
    // first only records its time and still goes on to the widgets.
    if (now - lastHitTime < doubleClickInterval) {
      setMinified(!minified);
      triggerEvent(this);
      return;
    }
    lastHitTime = now;
  }
  mousePressed(static_cast<int>(e.x), static_cast<int>(e.y), e.button);
}

void VxSuperCanvas::keyPressed(int key) {
  // A key carries no position, so the gate is asked about the pointer's current one.
  if (pressGate && !pressGate(platform::input::mouseX(), platform::input::mouseY())) return;
  VxCanvas::keyPressed(key);
}

void VxSuperCanvas::onMouseDragged(platform::MouseEventArgs& e) {
  // While the title is held, the widgets receive no drag.
  if (titleHit) {
    // The canvas follows the pointer, keeping the offset at which it was grabbed.
    rect->setX(e.x - hitPoint.x);
    rect->setY(e.y - hitPoint.y);
  } else {
    mouseDragged(static_cast<int>(e.x), static_cast<int>(e.y), e.button);
  }
}

void VxSuperCanvas::onMouseReleased(platform::MouseEventArgs& e) {
  titleHit = false;
  mouseReleased(static_cast<int>(e.x), static_cast<int>(e.y), e.button);
}

bool VxSuperCanvas::saveSettings(const std::string& file) {
  platform::XmlSettings settings;
  settings.addTag("Canvas");
  settings.pushTag("Canvas", 0);
  settings.addValue("Kind", static_cast<int>(kind));
  settings.addValue("Name", name);
  settings.addValue("IsMinified", minified ? 1 : 0);
  settings.addValue("XPosition", static_cast<double>(rect->getX(true)));
  settings.addValue("YPosition", static_cast<double>(rect->getY(true)));
  settings.popTag();
  writeWidgetStates(settings);
  return settings.saveFile(file);
}

bool VxSuperCanvas::loadSettings(const std::string& file) {
  platform::XmlSettings settings;
  const bool loaded = settings.loadFile(file);
  readWidgetStates(settings);
  // Without this element the minified state and position stay as they are; a missing entry inside
  // it falls back to the current value.
  if (settings.tagExists("Canvas")) {
    settings.pushTag("Canvas", 0);
    setMinified(settings.getValue("IsMinified", minified ? 1 : 0) != 0);
    const double x = settings.getValue("XPosition", static_cast<double>(rect->getX(true)));
    const double y = settings.getValue("YPosition", static_cast<double>(rect->getY(true)));
    rect->setX(static_cast<float>(x));
    rect->setY(static_cast<float>(y));
    settings.popTag();
  }
  return loaded;
}
