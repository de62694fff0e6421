/*
 * Builds a widget that shows its fill without a back.
 */
#include "ui/VxSpacer.h"

VxSpacer::VxSpacer(float w, float h) {
  initRect(0.0f, 0.0f, w, h);
  name = "VX_SPACER";
  kind = VX_WIDGET_SPACER;
  drawFillOn = true;
  drawBackOn = false;
}

VxSpacer::~VxSpacer() = default;
