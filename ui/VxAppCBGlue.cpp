/*
 * Turns pointer event objects into plain calls a canvas overrides; the casts drop the fraction
 * toward zero, so 12.9 arrives as 12 and -0.5 as 0.
 */
#include "ui/VxAppCBGlue.h"

VxAppCBGlue::~VxAppCBGlue() = default;

void VxAppCBGlue::onMousePressed(platform::MouseEventArgs& e) {
  mousePressed(static_cast<int>(e.x), static_cast<int>(e.y), e.button);
}

void VxAppCBGlue::onMouseDragged(platform::MouseEventArgs& e) {
  mouseDragged(static_cast<int>(e.x), static_cast<int>(e.y), e.button);
}

void VxAppCBGlue::onMouseReleased(platform::MouseEventArgs& e) {
  mouseReleased(static_cast<int>(e.x), static_cast<int>(e.y), e.button);
}

void VxAppCBGlue::onMouseMoved(platform::MouseEventArgs& e) {
  mouseMoved(static_cast<int>(e.x), static_cast<int>(e.y));
}
