/*
 * Measures and draws one line of text with a font that arrives after construction. Until then
 * setLabel only stores the text and the draw methods do nothing. setFont runs setLabel again on
 * the stored text, which sizes the rectangle or shortens the text, and then refreshes the padded
 * rectangle. The shadow, fill and highlight layers share drawText and differ in colour and offset.
 */
#include "ui/VxLabel.h"

#include <cmath>

#include "platform/window/Graphics.h"
#include "platform/window/TrueTypeFont.h"

VxLabel::VxLabel(const std::string& name_, int size_) {
  init(0, 0, 0, 0, name_, name_, size_, true);
}

VxLabel::VxLabel(const std::string& name_, const std::string& text_, int size_) {
  init(0, 0, 0, 0, name_, text_, size_, true);
}

VxLabel::VxLabel(float x, float y, const std::string& name_, const std::string& text_, int size_) {
  init(x, y, 0, 0, name_, text_, size_, true);
}

VxLabel::VxLabel(float w, const std::string& name_, int size_) {
  init(0, 0, w, 0, name_, name_, size_, false);
}

VxLabel::VxLabel(float w, const std::string& name_, const std::string& text_, int size_, float h) {
  init(0, 0, w, h, name_, text_, size_, false);
}

VxLabel::~VxLabel() = default;

void VxLabel::init(float x, float y, float w, float h, const std::string& name_, const std::string& text_,
                   int size_, bool autoSize_) {
  initRect(x, y, w, h);
  name = name_;
  kind = VX_WIDGET_LABEL;
  size = size_;
  text = text_;
  autoSize = autoSize_;
  font = nullptr;
  drawBackOn = false;
  drawFillOn = true;
}

// Does not recalculate the padded rectangle: setFont does that itself, and other callers have to.
void VxLabel::setLabel(const std::string& newText) {
  text = newText;
  if (font) {
    if (autoSize) {
      rect->setWidth(font->stringWidth(text));
      // Measured on "1" rather than on the text, so the height is the same for every caption in
      // this font.
      rect->setHeight(font->stringHeight("1"));
    } else {
      // With width 100 and padding 4 the room is 84. Characters cut here are gone from the text,
      // so widening the rectangle later does not bring them back.
      const double room = static_cast<double>(rect->width) - 4.0 * static_cast<double>(padding);
      while (!text.empty() && static_cast<double>(font->stringWidth(text)) > room) text.pop_back();
      // A height given at construction stands; only a missing one is taken from the font.
      if (!(rect->height > 0.0f))
        rect->setHeight(static_cast<float>(static_cast<int>(font->stringHeight("1"))));
    }
  }
  xOffset = 0;
  yOffset = 0;
}

void VxLabel::setFont(platform::TrueTypeFont* f) {
  font = f;
  setLabel(text);
  calculatePaddingRect();
}

VxLabel* VxLabel::getLabelWidget() {
  return this;
}

void VxLabel::drawText(const platform::Colour& colour, float dx, float dy) const {
  if (!font) return;
  const float ax = std::floor(rect->getX(true));
  const float by = std::floor(rect->getY(true) + rect->height);
  platform::setColor(colour);
  font->drawString(text, ax + dx + static_cast<float>(xOffset), by + dy + static_cast<float>(yOffset));
}

// The back layer is a shadow one pixel down and right.
void VxLabel::drawBack() {
  if (drawBackOn) drawText(colorBack, 1.0f, 1.0f);
}

void VxLabel::drawFill() {
  if (drawFillOn) drawText(colorFill, 0.0f, 0.0f);
}

void VxLabel::drawFillHighlight() {
  if (drawFillHighlightOn) drawText(colorFillHighlight, 0.0f, 0.0f);
}

void VxLabel::setVisible(bool v) {
  visible = v;
  // The owner's padded rectangle takes in only visible captions.
  if (parent) parent->calculatePaddingRect();
}

bool VxLabel::isVisible() const {
  return visible;
}
void VxLabel::toggleVisible() {
  setVisible(!visible);
}

// Swaps the plain layer for the highlight, so the text is not drawn twice; unfocus swaps them
// back.
void VxLabel::focus() {
  drawFillOn = false;
  drawFillHighlightOn = true;
}

void VxLabel::unfocus() {
  drawFillOn = true;
  drawFillHighlightOn = false;
}

void VxLabel::drawString(float x, float y, const std::string& s) const {
  if (font) font->drawString(s, std::floor(x), std::floor(y));
}

float VxLabel::getStringWidth(const std::string& s) const {
  return font ? font->stringWidth(s) : 0.0f;
}
