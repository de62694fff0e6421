/*
 * Flips a bool when a press starts and flips it back when the press ends, by release, by dragging
 * off or by the bound key coming up. The handlers change the bool through setValue, which keeps
 * the fill flag in step, and the mouse handlers then let stateChange turn `state` into highlights.
 * `hit` and `keyHit` mark a press in progress, so an ending without a start flips nothing. The
 * bool belongs to the button or to the caller, as useReference records.
 */
#include "ui/VxButton.h"

#include "platform/window/Graphics.h"
#include "ui/VxLabel.h"

VxButton::VxButton(const std::string& name_, bool value_, float w, float h, float x, float y, int size) {
  // Has to be false before init, which then copies the bool; the address passed is that of a
  // parameter that is gone once the constructor returns.
  useReference = false;
  init(name_, &value_, w, h, x, y, size);
}

VxButton::~VxButton() {
  if (!useReference) delete value;
}

void VxButton::init(const std::string& name_, bool* value_, float w, float h, float x, float y, int size) {
  initRect(x, y, w, h);
  name = name_;
  kind = VX_WIDGET_BUTTON;
  label = new VxLabel(name_ + " LABEL", name_, size);
  addEmbeddedWidget(label);
  labelPosition = VX_WIDGET_POSITION_RIGHT;
  value = useReference ? value_ : new bool(*value_);
  // Writes the value onto itself to bring drawFillOn in line with it.
  setValue(*value);
}

void VxButton::setValue(bool v) {
  *value = v;
  drawFillOn = v;
}

// Null is ignored. The button's own bool is freed on the first binding only; later bindings just
// swap pointers.
void VxButton::setValuePtr(bool* p) {
  if (!p) return;
  if (!useReference) {
    delete value;
    useReference = true;
  }
  value = p;
  setValue(*p);
}

void VxButton::drawFill() {
  if (!*value || !rect) return;
  platform::fill();
  platform::setColor(colorFill);
  rect->draw();
}

void VxButton::setLabelPosition(int position) {
  labelPosition = position;
  if (label && label->getRect() && rect) {
    VxRectangle* caption = label->getRect();
    const float p = padding;
    switch (position) {
      case VX_WIDGET_POSITION_DOWN:
        caption->setX(0.0f);
        caption->setY(rect->height + p);
        break;
      case VX_WIDGET_POSITION_UP:
        caption->setX(0.0f);
        caption->setY(-caption->height - p);
        break;
      case VX_WIDGET_POSITION_LEFT:
        caption->setX(-2.0f * p - caption->width);
        caption->setY(rect->height * 0.5f - caption->height * 0.5f);
        break;
      case VX_WIDGET_POSITION_RIGHT:
        caption->setX(rect->width + p);
        caption->setY(rect->height * 0.5f - caption->height * 0.5f);
        break;
      default:
        break;
    }
  }
  calculatePaddingRect();
}

// A canvas fits the embedded label with its font before it calls this, so the caption is placed
// again with the size it has by then.
void VxButton::setParent(VxWidget* p) {
  parent = p;
  setLabelPosition(labelPosition);
}

bool VxButton::isHit(float x, float y) {
  if (!visible || !rect) return false;
  if (rect->inside(x, y)) return true;
  return label && label->isVisible() && label->getPaddingRect() && label->getPaddingRect()->inside(x, y);
}

// Keeps the button out of the canvas's list of widgets written to settings files.
bool VxButton::hasState() const {
  return false;
}

void VxButton::stateChange() {
  switch (state) {
    case 0:
    case 3:
      drawOutlineHighlightOn = false;
      drawFillHighlightOn = false;
      if (label) label->unfocus();
      break;
    case VX_STATE_OVER:
      drawOutlineHighlightOn = true;
      drawFillHighlightOn = false;
      if (label) label->focus();
      break;
    case VX_STATE_DOWN:
      drawOutlineHighlightOn = false;
      drawFillHighlightOn = true;
      if (label) label->focus();
      break;
    default:
      break;
  }
}

void VxButton::mouseMoved(int x, int y) {
  state = isHit(x, y) ? VX_STATE_OVER : VX_STATE_NORMAL;
  stateChange();
}

void VxButton::mousePressed(int x, int y, int) {
  if (isHit(x, y)) {
    hit = true;
    state = VX_STATE_DOWN;
    setValue(!*value);
    if (triggerFlags & VX_TRIGGER_ON_PRESS) triggerEvent(this);
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
}

void VxButton::mouseDragged(int x, int y, int) {
  if (!hit) return;
  if (isHit(x, y)) {
    state = VX_STATE_DOWN;
  } else {
    // Dragged off: the press ends here, so the release later only resets the state.
    hit = false;
    state = VX_STATE_NORMAL;
    // A value of false went to true on the press and returns to false here.
    setValue(!*value);
    if (triggerFlags & VX_TRIGGER_ON_RELEASE) triggerEvent(this);
  }
  stateChange();
}

void VxButton::mouseReleased(int x, int y, int) {
  if (hit) {
    state = isHit(x, y) ? VX_STATE_OVER : VX_STATE_NORMAL;
    setValue(!*value);
    if (triggerFlags & VX_TRIGGER_ON_RELEASE) triggerEvent(this);
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
  hit = false;
}

// keyHit swallows repeats of a held key, which would otherwise flip the value back and forth.
void VxButton::keyPressed(int key) {
  if (!getIsBindedToKey(key) || keyHit) return;
  keyHit = true;
  setValue(!*value);
  if (triggerFlags & VX_TRIGGER_ON_PRESS) triggerEvent(this);
}

void VxButton::keyReleased(int key) {
  if (!getIsBindedToKey(key) || !keyHit) return;
  keyHit = false;
  setValue(!*value);
  if (triggerFlags & VX_TRIGGER_ON_RELEASE) triggerEvent(this);
}
