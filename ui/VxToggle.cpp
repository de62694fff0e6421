/*
 * Turns a press and release pair, or a bound key, into one flip of the value followed by one
 * event. The press arms hit and the release decides, while keyHit does the same duty for keys.
 * Saving and loading go through the same value but raise no event here.
 */
#include "ui/VxToggle.h"

#include "platform/files/XmlSettings.h"
#include "ui/VxLabel.h"

VxToggle::VxToggle(const std::string& name_, bool value_, float w, float h, float x, float y, int size)
    : VxButton(name_, value_, w, h, x, y, size) {
  kind = VX_WIDGET_TOGGLE;
}

VxToggle::~VxToggle() = default;

void VxToggle::mouseMoved(int x, int y) {
  VxButton::mouseMoved(x, y);
}

void VxToggle::mousePressed(int x, int y, int) {
  if (isHit(x, y)) {
    hit = true;
    state = VX_STATE_DOWN;
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
}

// The pointer position is ignored, so the toggle stays down while dragged outside; the release
// tests the point again.
void VxToggle::mouseDragged(int, int, int) {
  state = hit ? VX_STATE_DOWN : VX_STATE_NORMAL;
  stateChange();
}

void VxToggle::mouseReleased(int x, int y, int) {
  if (hit && isHit(x, y)) {
    // Flipped before the event, so a listener reads the new value.
    setValue(!*value);
    state = VX_STATE_OVER;
    triggerEvent(this);
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
  hit = false;
}

void VxToggle::keyPressed(int key) {
  // keyHit stays set until the key is released, so a held key that repeats flips the value only
  // once.
  if (!getIsBindedToKey(key) || keyHit) return;
  keyHit = true;
  toggleValue();
  triggerEvent(this);
}

void VxToggle::keyReleased(int key) {
  if (getIsBindedToKey(key) && keyHit) keyHit = false;
}

void VxToggle::setParent(VxWidget* p) {
  VxButton::setParent(p);
}

void VxToggle::setDrawPadding(bool b) {
  drawPadding = b;
  if (label) label->setDrawPadding(false);
}

void VxToggle::setDrawPaddingOutline(bool b) {
  drawPaddingOutline = b;
  if (label) label->setDrawPaddingOutline(false);
}

bool VxToggle::hasState() const {
  return true;
}

void VxToggle::setValue(bool v) {
  VxButton::setValue(v);
}

void VxToggle::saveState(platform::XmlSettings* settings) {
  if (settings) settings->addValue("Value", *value ? 1 : 0);
}

void VxToggle::loadState(platform::XmlSettings* settings) {
  if (settings) setValue(settings->getValue("Value", *value ? 1 : 0) != 0);
}
