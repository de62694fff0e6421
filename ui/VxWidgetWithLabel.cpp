/*
 * Keeps a widget and its caption in step, passing visibility and modal changes on to the label
 * when there is one, and recomputing the padded rectangle when the parent or the caption's
 * visibility changes.
 */
#include "ui/VxWidgetWithLabel.h"

#include "ui/VxLabel.h"

VxWidgetWithLabel::VxWidgetWithLabel() = default;
VxWidgetWithLabel::~VxWidgetWithLabel() = default;

void VxWidgetWithLabel::setParent(VxWidget* p) {
  parent = p;
  calculatePaddingRect();
}

void VxWidgetWithLabel::setModal(bool m) {
  modal = m;
  if (label) label->setModal(m);
  if (!parent) return;
  if (m) {
    parent->addModalWidget(this);
  } else {
    parent->removeModalWidget(this);
  }
}

void VxWidgetWithLabel::setVisible(bool v) {
  visible = v;
  // labelVisible is left untouched, so a caption switched off stays hidden when the widget is
  // shown again.
  if (label) label->setVisible(v && labelVisible);
}

bool VxWidgetWithLabel::hasLabel() const {
  return true;
}
bool VxWidgetWithLabel::hasState() const {
  return false;
}

VxLabel* VxWidgetWithLabel::getLabelWidget() {
  return label;
}

void VxWidgetWithLabel::setLabelVisible(bool v) {
  labelVisible = v;
  if (label) label->setVisible(v && visible);
  calculatePaddingRect();
}

void VxWidgetWithLabel::toggleColors() {
  // The copy is needed because the fill channels are overwritten before the back colour receives
  // them.
  const platform::Colour fill = colorFill;
  colorFill.r = colorBack.r;
  colorFill.g = colorBack.g;
  colorFill.b = colorBack.b;
  colorBack.r = fill.r;
  colorBack.g = fill.g;
  colorBack.b = fill.b;
}
