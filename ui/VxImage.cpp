/*
 * Draws a borrowed picture over the widget's rectangle, whole or cropped, with an embedded caption
 * below; a null picture draws nothing.
 */
#include "ui/VxImage.h"

#include "platform/window/Graphics.h"
#include "platform/window/Image.h"
#include "ui/VxLabel.h"

VxImage::VxImage(float w, float h, platform::Image* image_, const std::string& name_) {
  initRect(0.0f, 0.0f, w, h);
  name = name_;
  kind = VX_WIDGET_IMAGE;
  drawBackOn = false;
  drawFillOn = true;
  image = image_;
  // The caption starts two paddings under the picture's bottom edge: with h 100 and padding 4, its
  // y is 108.
  label = new VxLabel(0.0f, h + 2.0f * padding, name_ + " LABEL", name_, VX_FONT_SMALL);
  addEmbeddedWidget(label);
  cropToFit = false;
}

VxImage::~VxImage() = default;

void VxImage::drawFill() {
  if (!drawFillOn || !image) return;
  platform::fill();
  // White keeps the picture's own colours, whatever colour was set before.
  platform::setColor(255, 255, 255, 255);
  const float x = rect->getX(true);
  const float y = rect->getY(true);
  if (cropToFit) {
    image->drawSubsection(x, y, rect->width, rect->height, 0.0f, 0.0f, rect->width, rect->height);
  } else {
    image->draw(x, y, rect->width, rect->height);
  }
}

bool VxImage::isDraggable() const {
  return false;
}

void VxImage::setDrawPadding(bool b) {
  drawPadding = b;
  // The caption's own padding stays undrawn whichever value b has.
  if (label) label->setDrawPadding(false);
}

void VxImage::setDrawPaddingOutline(bool b) {
  drawPaddingOutline = b;
  if (label) label->setDrawPaddingOutline(false);
}
