/*
 * Turns pointer angles and arrow keys into a fraction of a turn, and that fraction into the bound
 * float. The position runs from 0 to 1 and drives the drawing, while the float holds the value in
 * the caller's range; each path that changes one recomputes the other and then the caption.
 * Pointer handlers set the state, call input() and raise the event in that order, and
 * stateChange() turns the state into drawing flags. The centre is set in setParent(), so that call
 * has to come before pointer input or drawing.
 */
#include "ui/VxRotarySlider.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

#include "platform/core/Input.h"
#include "platform/core/MathUtil.h"
#include "platform/files/XmlSettings.h"
#include "platform/window/Graphics.h"
#include "ui/VxLabel.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The mapping runs in double and is narrowed to float only at the end.
float clampedMap(double v, double a, double b, double c, double d) {
  return static_cast<float>(platform::mapLinearDouble(v, a, b, c, d, true));
}

// The classic locale keeps the decimal separator a point whatever the global locale is; 2.5 gives
// "2.50".
std::string fixed2(float v) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed);
  out.precision(2);
  out << v;
  return out.str();
}

}  // namespace

VxRotarySlider::VxRotarySlider(float w, float minimum_, float maximum_, float* value,
                               const std::string& name_, int size) {
  // This has to be settled before init(), which reads it to decide whether to use the caller's
  // float or allocate one.
  boundExternally = value != nullptr;
  init(0, 0, w, minimum_, maximum_, value, name_, size);
}

VxRotarySlider::~VxRotarySlider() {
  // Only the float that init() allocated is deleted; a bound one stays with the caller.
  if (!boundExternally) delete boundValue;
}

void VxRotarySlider::init(float x, float y, float w, float minimum_, float maximum_, float* value,
                          const std::string& name_, int size) {
  initRect(x, y, w, w);
  name = name_;
  kind = VX_WIDGET_ROTARYSLIDER;
  drawFillOn = true;

  boundValue = boundExternally ? value : new float(value ? *value : 0.0f);
  position = *boundValue;
  maximum = maximum_;
  minimum = minimum_;
  if (position > maximum) {
    position = maximum;
  } else if (position < minimum) {
    position = minimum;
  }

  ringOuter = rect->width * 0.5f;
  ringInner = rect->width * 0.25f;
  // From here on the position is a fraction, no longer a value: 2.5 in a range of 0 to 10 becomes
  // 0.25. The bound float itself is not changed, and the caption is made from it.
  position = clampedMap(position, minimum, maximum, 0.0, 1.0);
  valueText = fixed2(*boundValue);

  label = new VxLabel(0.0f, w + padding, name + " LABEL", name + ": " + valueText, size);
  addEmbeddedWidget(label);
  // Ten key presses cross the whole range: -1 to 1 gives a step of 0.2. The absolute value keeps
  // the step positive if the limits are given in reverse.
  keyStep = std::fabs(maximum - minimum) / 10.0f;
}

void VxRotarySlider::setParent(VxWidget* p) {
  parent = p;
  calculatePaddingRect();
  // Both points are relative to the rectangle's corner, not to the window. The zero point is the
  // middle of the bottom edge, where the ring starts to fill.
  centre = {rect->width * 0.5f, rect->height * 0.5f};
  zeroPoint = {rect->width * 0.5f, rect->height};
}

void VxRotarySlider::update() {
  // The knob's own float needs no polling, because the input, key and load paths refresh the
  // position and caption themselves.
  if (!boundExternally) return;
  position = clampedMap(*boundValue, minimum, maximum, 0.0, 1.0);
  updateLabel();
}

void VxRotarySlider::updateLabel() {
  valueText = fixed2(*boundValue);
  if (label) label->setLabel(name + ": " + valueText);
}

void VxRotarySlider::input(float x, float y) {
  lastInput = {x, y};
  // The centre is local, so the rectangle's absolute corner is added before comparing it with
  // window coordinates.
  const double dx = static_cast<double>(x) - (rect->getX(true) + centre.x);
  const double dy = static_cast<double>(y) - (rect->getY(true) + centre.y);
  const double ux = static_cast<double>(centre.x) - zeroPoint.x;
  const double uy = static_cast<double>(centre.y) - zeroPoint.y;
  // This is the signed angle from the upward direction (zero point to centre) to the pointer,
  // taken from the cross and dot products. Straight above gives 0 and position 0.5, left gives -90
  // and 0.25, right gives 90 and 0.75. In a range of 0 to 200, a pointer to the left therefore
  // stores 50. The seam lies straight down, where the position jumps between 0 and 1.
  const double angle = std::atan2(ux * dy - uy * dx, ux * dx + uy * dy) * 180.0 / kPi;
  position = clampedMap(angle, -180.0, 180.0, 0.0, 1.0);
  *boundValue = clampedMap(position, 0.0, 1.0, minimum, maximum);
  updateLabel();
}

// Pointer handling: the canvas gives every event to every visible widget, so each handler tests
// the point itself. A drag keeps turning the knob once the press landed on it, wherever it goes.

void VxRotarySlider::mouseMoved(int x, int y) {
  // Hovering and pressing test the whole square, while isHit() accepts only the ring.
  state = rect->inside(x, y) ? VX_STATE_OVER : VX_STATE_NORMAL;
  stateChange();
}

void VxRotarySlider::mousePressed(int x, int y, int) {
  if (rect->inside(x, y)) {
    hit = true;
    state = VX_STATE_DOWN;
    if (triggerFlags & VX_TRIGGER_ON_PRESS) {
      // The value is written before the event goes out, so a listener already reads the new one.
      input(x, y);
      triggerEvent(this);
    }
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
}

void VxRotarySlider::mouseDragged(int x, int y, int) {
  if (hit) {
    state = VX_STATE_DOWN;
    if (triggerFlags & VX_TRIGGER_ON_DRAG) {
      input(x, y);
      triggerEvent(this);
    }
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
}

void VxRotarySlider::mouseReleased(int x, int y, int) {
  if (hit) {
    state = VX_STATE_OVER;
    if (triggerFlags & VX_TRIGGER_ON_RELEASE) {
      input(x, y);
      triggerEvent(this);
    }
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
  // Cleared last, because the branch above needs to know whether the press began on the knob.
  hit = false;
}

// The arrow keys step the knob only while the pointer rests over it without a button held.
void VxRotarySlider::keyPressed(int key) {
  if (state != VX_STATE_OVER) return;
  float step = 0.0f;
  switch (key) {
    case platform::input::kKeyUp:
    case platform::input::kKeyRight:
      step = keyStep;
      break;
    case platform::input::kKeyLeft:
    case platform::input::kKeyDown:
      step = -keyStep;
      break;
    default:
      // Other keys leave without touching the value or raising an event.
      return;
  }
  // The step is in value units, so the position is converted to a value, moved and converted back.
  // In a range of 0 to 10 with step 1, position 0.5 becomes 5, then 6, then 0.6, and 6 is stored.
  const float current = clampedMap(position, 0.0, 1.0, minimum, maximum);
  position = clampedMap(static_cast<double>(current) + step, minimum, maximum, 0.0, 1.0);
  *boundValue = clampedMap(position, 0.0, 1.0, minimum, maximum);
  updateLabel();
  triggerEvent(this);
}

void VxRotarySlider::stateChange() {
  // At position 0 the fill is switched off, since drawArcStrip() would still emit a sector of no
  // width.
  drawFillOn = position > 0.0f;
  switch (state) {
    case VX_STATE_OVER:
      drawFillHighlightOn = false;
      drawOutlineHighlightOn = true;
      if (label) label->unfocus();
      break;
    case VX_STATE_DOWN:
      drawFillHighlightOn = true;
      drawOutlineHighlightOn = true;
      if (label) label->focus();
      break;
    default:
      drawFillHighlightOn = false;
      drawOutlineHighlightOn = false;
      if (label) label->unfocus();
      break;
  }
}

// At a width of 100 the radii are 25 and 50: a point 30 from the centre hits, the centre itself
// does not. A hidden knob is never hit.
bool VxRotarySlider::isHit(float x, float y) {
  if (!visible) return false;
  const float dx = x - (rect->getX(true) + rect->getHalfWidth());
  const float dy = y - (rect->getY(true) + rect->getHalfHeight());
  const float distance = std::sqrt(dx * dx + dy * dy);
  return distance > ringInner && distance < ringOuter;
}

bool VxRotarySlider::isDraggable() const {
  return true;
}
bool VxRotarySlider::hasState() const {
  return true;
}

void VxRotarySlider::setDrawPadding(bool b) {
  drawPadding = b;
  // The caption's own padding is switched off for either value of b; only the knob's follows it.
  if (label) label->setDrawPadding(false);
}

void VxRotarySlider::setDrawPaddingOutline(bool b) {
  drawPaddingOutline = b;
  if (label) label->setDrawPaddingOutline(false);
}

// Drawing: every layer is the ring (or its filled part) instead of the rectangle.

void VxRotarySlider::drawBack() {
  if (!drawBackOn) return;
  platform::fill();
  platform::setColor(colorBack);
  drawArcStrip(1.0f);
}

void VxRotarySlider::drawOutline() {
  if (!drawOutlineOn) return;
  platform::noFill();
  platform::setColor(colorOutline);
  platform::setLineWidth(2.0f);
  drawArcStrip(1.0f);
  // The width goes back to 1 so that later lines are not drawn thick.
  platform::setLineWidth(1.0f);
}

void VxRotarySlider::drawOutlineHighlight() {
  if (!drawOutlineHighlightOn) return;
  platform::noFill();
  platform::setColor(colorOutlineHighlight);
  platform::setLineWidth(2.0f);
  drawArcStrip(1.0f);
  platform::setLineWidth(1.0f);
}

void VxRotarySlider::drawFill() {
  if (!drawFillOn) return;
  platform::fill();
  platform::setColor(colorFill);
  drawArcStrip(position);
}

void VxRotarySlider::drawFillHighlight() {
  if (!drawFillHighlightOn) return;
  platform::fill();
  platform::setColor(colorFillHighlight);
  drawArcStrip(position);
}

// A share of 0.25 gives 90 degrees, so the arc ends level with the centre on its left. The angle
// is limited to one full turn.
void VxRotarySlider::drawArcStrip(float percent) {
  double theta = static_cast<double>(percent) * 360.0;
  if (theta < 0.0) theta = 0.0;
  if (theta > 360.0) theta = 360.0;
  // t = 0 is straight down; t grows clockwise on screen, through the left side.
  auto at = [this](double t, float r) {
    const double rad = t * kPi / 180.0;
    return platform::Point{static_cast<float>(centre.x - std::sin(rad) * r),
                           static_cast<float>(centre.y + std::cos(rad) * r)};
  };

  platform::pushMatrix();
  // The points from at() are local to the rectangle, so the origin is moved to its absolute
  // corner.
  platform::translate(rect->getX(true), rect->getY(true));
  if (platform::isFilled()) {
    // The ring sector is concave, so it is filled as a strip of quads between the two edges.
    std::vector<platform::Point> strip;
    for (double t = 0.0; t <= theta; t += 10.0) {
      strip.push_back(at(t, ringOuter));
      strip.push_back(at(t, ringInner));
    }
    // The loop stops at the last multiple of ten, and this pair ends the strip at the exact angle:
    // for 95 degrees, steps 0 to 90 and then 95. On a multiple of ten it merely repeats the last
    // pair.
    strip.push_back(at(theta, ringOuter));
    strip.push_back(at(theta, ringInner));
    platform::drawTriangleStrip(strip);
  } else {
    // The outline: outer edge forward, inner edge back, left open.
    std::vector<platform::Point> line;
    line.push_back(at(0.0, ringOuter));
    for (double t = 0.0; t <= theta; t += 10.0) line.push_back(at(t, ringOuter));
    line.push_back(at(theta, ringOuter));
    line.push_back(at(theta, ringInner));
    // The way back counts down from the end angle, so its points need not match the outer ones:
    // 95, 85 and so on to 5, with 0 added after the loop.
    for (double t = std::trunc(theta); t >= 0.0; t -= 10.0) line.push_back(at(t, ringInner));
    line.push_back(at(0.0, ringInner));
    platform::drawPolyline(line);
  }
  platform::popMatrix();
}

void VxRotarySlider::saveState(platform::XmlSettings* settings) {
  if (!settings) return;
  settings->addValue("Value", static_cast<double>(clampedMap(position, 0.0, 1.0, minimum, maximum)));
}

void VxRotarySlider::loadState(platform::XmlSettings* settings) {
  if (!settings) return;
  const double current = clampedMap(position, 0.0, 1.0, minimum, maximum);
  // The present value serves as the fallback for a missing entry. Loading updates the caption but
  // raises no event here.
  const double value = settings->getValue("Value", current);
  position = clampedMap(value, minimum, maximum, 0.0, 1.0);
  *boundValue = clampedMap(position, 0.0, 1.0, minimum, maximum);
  updateLabel();
}
