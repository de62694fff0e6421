/*
 * Holds a widget's geometry, layered drawing, flags and embedded widgets, plus the default
 * handlers that subclasses override. Geometry flows from rect to paddedRect: initRect sets the
 * first and derives the second, which is then recomputed from the padding and the visible embedded
 * widgets. Drawing runs through draw, which paints the enabled layers in a fixed order. Events and
 * modal requests travel the other way, up the parent chain, until an override handles them or the
 * chain ends. The rectangles stay null until initRect runs, so code that uses them checks for that
 * first.
 */
#include "ui/VxWidget.h"

#include <algorithm>

#include "platform/window/Graphics.h"

VxWidget::VxWidget() = default;

VxWidget::~VxWidget() {
  // Once canvasOwned is set the canvas deletes these widgets, so deleting them here as well would
  // free them twice.
  if (!canvasOwned) {
    for (VxWidget* e : embeddedWidgets) delete e;
  }
  delete rect;
  delete paddedRect;
}

// Copies settings and geometry but not relationships: parent, font, the embedded list, key
// bindings and canvasOwned keep this widget's own values, as do the two padding colours.
VxWidget& VxWidget::operator=(const VxWidget& other) {
  if (this == &other) return *this;
  name = other.name;
  kind = other.kind;
  visible = other.visible;
  id = other.id;
  hit = other.hit;
  state = other.state;
  embedded = other.embedded;
  modal = other.modal;
  drawBackOn = other.drawBackOn;
  drawOutlineOn = other.drawOutlineOn;
  drawOutlineHighlightOn = other.drawOutlineHighlightOn;
  drawFillOn = other.drawFillOn;
  drawFillHighlightOn = other.drawFillHighlightOn;
  colorBack = other.colorBack;
  colorOutline = other.colorOutline;
  colorOutlineHighlight = other.colorOutlineHighlight;
  colorFill = other.colorFill;
  colorFillHighlight = other.colorFillHighlight;
  padding = other.padding;
  drawPadding = other.drawPadding;
  drawPaddingOutline = other.drawPaddingOutline;
  triggerFlags = other.triggerFlags;
  keyHit = other.keyHit;
  // Padding must already be copied here, because initRect derives the padded rectangle from it. A
  // source without a rectangle still leaves this widget with one, of zero size.
  if (other.rect) {
    initRect(other.rect->getX(true), other.rect->getY(true), other.rect->width, other.rect->height);
  } else {
    initRect(0.0f, 0.0f, 0.0f, 0.0f);
  }
  return *this;
}

void VxWidget::initRect(float x, float y, float w, float h) {
  // The rectangle object is kept when there is one: embedded widgets and the padded rectangle
  // point at it as their parent.
  if (rect) {
    rect->set(x, y, w, h);
    // Reusing the object would otherwise keep the old parent; after initRect the rectangle has
    // none until setRectParent gives it one.
    rect->setParent(nullptr);
  } else {
    rect = new VxRectangle(x, y, w, h);
  }
  initPaddingRect();
}

// Creates the padded rectangle on first use and reuses it later. Its origin is negative because it
// is relative to rect: it starts one padding to the left of and above it.
void VxWidget::initPaddingRect() {
  if (!rect) return;
  const float w = rect->width + padding * 2.0f;
  const float h = rect->height + padding * 2.0f;
  if (paddedRect) {
    paddedRect->set(-padding, -padding, w, h);
  } else {
    paddedRect = new VxRectangle(-padding, -padding, w, h);
  }
  paddedRect->setParent(rect);
  // The size set above covers rect alone; this call widens it for embedded widgets.
  calculatePaddingRect();
}

// Finds the extent to the right and below that covers rect and the visible embedded widgets, then
// adds padding on both sides. With padding 2, a 100 by 20 rect and a caption ending at x 60, y 35,
// the extent is 100 by 35 and the result is 104 by 39 at (-2, -2). Embedded widgets reaching left
// of or above rect do not move the origin.
void VxWidget::calculatePaddingRect() {
  if (!rect || !paddedRect) return;
  float w = rect->width;
  float h = rect->height;
  for (VxWidget* e : embeddedWidgets) {
    if (!e->isVisible() || !e->getRect()) continue;
    w = std::max(w, e->getRect()->getMaxX());
    h = std::max(h, e->getRect()->getMaxY());
  }
  paddedRect->set(-padding, -padding, w + padding * 2.0f, h + padding * 2.0f);
}

// Later layers paint over earlier ones, so the padding goes first and the fill highlight last. The
// push and pop keep the fill mode and colour set by the layers from leaking into the next widget's
// drawing.
void VxWidget::draw() {
  platform::pushStyle();
  platform::enableAlphaBlending();
  drawPadded();
  drawPaddedOutline();
  drawBack();
  drawOutline();
  drawOutlineHighlight();
  drawFill();
  drawFillHighlight();
  platform::popStyle();
}

namespace {

void drawLayer(const VxRectangle* r, bool filled, const platform::Colour& colour) {
  // The layer flags can be on before initRect has made a rectangle; such a layer is skipped.
  if (!r) return;
  if (filled) {
    platform::fill();
  } else {
    platform::noFill();
  }
  platform::setColor(colour);
  r->draw();
}

}  // namespace

void VxWidget::drawBack() {
  if (drawBackOn) drawLayer(rect, true, colorBack);
}

void VxWidget::drawOutline() {
  if (drawOutlineOn) drawLayer(rect, false, colorOutline);
}

void VxWidget::drawOutlineHighlight() {
  if (drawOutlineHighlightOn) drawLayer(rect, false, colorOutlineHighlight);
}

void VxWidget::drawFill() {
  if (drawFillOn) drawLayer(rect, true, colorFill);
}

void VxWidget::drawFillHighlight() {
  if (drawFillHighlightOn) drawLayer(rect, true, colorFillHighlight);
}

// Embedded widgets skip both padding layers, since the padded rectangle of their host already
// takes them in while they are visible.
void VxWidget::drawPadded() {
  if (drawPadding && !embedded) drawLayer(paddedRect, true, colorPadded);
}

void VxWidget::drawPaddedOutline() {
  if (drawPaddingOutline && !embedded) drawLayer(paddedRect, false, colorPaddedOutline);
}

void VxWidget::mouseMoved(int, int) {}
void VxWidget::mouseDragged(int, int, int) {}
void VxWidget::mousePressed(int, int, int) {}
void VxWidget::mouseReleased(int, int, int) {}
void VxWidget::keyPressed(int) {}
void VxWidget::keyReleased(int) {}
void VxWidget::windowResized(int, int) {}

void VxWidget::setParent(VxWidget* p) {
  parent = p;
}
VxWidget* VxWidget::getParent() const {
  return parent;
}
void VxWidget::setName(const std::string& n) {
  name = n;
}
std::string VxWidget::getName() const {
  return name;
}

void VxWidget::setModal(bool m) {
  modal = m;
  // Without a parent only the flag changes; setting a parent later does not register the widget as
  // modal.
  if (!parent) return;
  if (m) {
    parent->addModalWidget(this);
  } else {
    parent->removeModalWidget(this);
  }
}

bool VxWidget::isModal() const {
  return modal;
}
void VxWidget::setVisible(bool v) {
  visible = v;
}
bool VxWidget::isVisible() const {
  return visible;
}
void VxWidget::toggleVisible() {
  visible = !visible;
}
void VxWidget::setEmbedded(bool e) {
  embedded = e;
}
bool VxWidget::isEmbedded() const {
  return embedded;
}
void VxWidget::setKind(VxWidgetType k) {
  kind = k;
}
VxWidgetType VxWidget::getKind() const {
  return kind;
}
bool VxWidget::isDraggable() const {
  return false;
}
bool VxWidget::hasLabel() const {
  return false;
}

// Passes the originating widget up unchanged, so an override further up learns which one fired.
// With no parent the event is dropped.
void VxWidget::triggerEvent(VxWidget* widget) {
  if (parent) parent->triggerEvent(widget);
}

void VxWidget::triggerSelf() {
  if (parent) parent->triggerEvent(this);
}

// Tests rect rather than the padded rectangle, so the padding margin does not count as a hit.
bool VxWidget::isHit(float x, float y) {
  return visible && rect && rect->inside(x, y);
}

// The widget must come from new, as the destructor may delete it. The padded rectangle takes it in
// only at the next calculatePaddingRect.
void VxWidget::addEmbeddedWidget(VxWidget* widget) {
  if (!widget) return;
  widget->setEmbedded(true);
  embeddedWidgets.push_back(widget);
}

// Only forgets the pointers; the destructor no longer reaches these widgets, so their deletion
// falls to someone else.
void VxWidget::clearEmbeddedWidgets() {
  embeddedWidgets.clear();
}
int VxWidget::getEmbeddedWidgetsSize() const {
  return static_cast<int>(embeddedWidgets.size());
}

VxWidget* VxWidget::getEmbeddedWidget(int i) const {
  const int n = static_cast<int>(embeddedWidgets.size());
  if (n == 0) return nullptr;
  // Adding n before the second modulo brings negative indices into range: with three entries, -1
  // gives 2 and 4 gives 1.
  return embeddedWidgets[static_cast<std::size_t>(((i % n) + n) % n)];
}

void VxWidget::removeEmbeddedWidget(VxWidget* widget) {
  // std::remove only shifts the kept entries forward; erase then cuts off the tail. A pointer that
  // is not in the list changes nothing.
  embeddedWidgets.erase(std::remove(embeddedWidgets.begin(), embeddedWidgets.end(), widget),
                        embeddedWidgets.end());
}

void VxWidget::setState(int s) {
  state = s;
}
void VxWidget::setFont(platform::TrueTypeFont* f) {
  font = f;
}

void VxWidget::setPadding(float p) {
  padding = p;
  calculatePaddingRect();
}

float VxWidget::getPadding() const {
  return padding;
}
VxRectangle* VxWidget::getRect() const {
  return rect;
}
VxRectangle* VxWidget::getPaddingRect() const {
  return paddedRect;
}

void VxWidget::setRectParent(VxRectangle* r) {
  if (rect) rect->setParent(r);
}

void VxWidget::setDrawPadding(bool b) {
  drawPadding = b;
}
bool VxWidget::getDrawPadding() const {
  return drawPadding;
}
void VxWidget::setDrawPaddingOutline(bool b) {
  drawPaddingOutline = b;
}
bool VxWidget::getDrawPaddingOutline() const {
  return drawPaddingOutline;
}
void VxWidget::setDrawBack(bool b) {
  drawBackOn = b;
}
bool VxWidget::getDrawBack() const {
  return drawBackOn;
}
void VxWidget::setDrawOutline(bool b) {
  drawOutlineOn = b;
}
bool VxWidget::getDrawOutline() const {
  return drawOutlineOn;
}
void VxWidget::setDrawFill(bool b) {
  drawFillOn = b;
}
bool VxWidget::getDrawFill() const {
  return drawFillOn;
}
void VxWidget::setDrawFillHighLight(bool b) {
  drawFillHighlightOn = b;
}
bool VxWidget::getDrawFillHighLight() const {
  return drawFillHighlightOn;
}
void VxWidget::setDrawOutlineHighLight(bool b) {
  drawOutlineHighlightOn = b;
}
bool VxWidget::getDrawOutlineHighLight() const {
  return drawOutlineHighlightOn;
}

void VxWidget::setColorBack(const platform::Colour& c) {
  colorBack = c;
}
void VxWidget::setColorOutline(const platform::Colour& c) {
  colorOutline = c;
}
void VxWidget::setColorOutlineHighlight(const platform::Colour& c) {
  colorOutlineHighlight = c;
}
void VxWidget::setColorFill(const platform::Colour& c) {
  colorFill = c;
}
void VxWidget::setColorFillHighlight(const platform::Colour& c) {
  colorFillHighlight = c;
}
void VxWidget::setColorPadded(const platform::Colour& c) {
  colorPadded = c;
}
void VxWidget::setColorPaddedOutline(const platform::Colour& c) {
  colorPaddedOutline = c;
}

// Hands the request up until an override takes it; the base class stores nothing itself.
void VxWidget::addModalWidget(VxWidget* widget) {
  if (parent) parent->addModalWidget(widget);
}

void VxWidget::removeModalWidget(VxWidget* widget) {
  if (parent) parent->removeModalWidget(widget);
}

bool VxWidget::hasState() const {
  return false;
}

bool VxWidget::getIsBindedToKey(int key) const {
  // Uses find because operator[] would insert an entry and cannot be called on a const map. An
  // unbound key may still have an entry holding false, so the value is checked too.
  const auto it = boundKeys.find(key);
  return it != boundKeys.end() && it->second;
}

void VxWidget::bindToKey(int key) {
  boundKeys[key] = true;
}
void VxWidget::unbindToKey(int key) {
  boundKeys[key] = false;
}
void VxWidget::unbindAllKeys() {
  boundKeys.clear();
}
