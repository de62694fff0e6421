/*
 * Edits a bounded float through a row of equal character cells. Pointer moves and presses pick a
 * cell, calculatePrecisionZone turns it into a step, and drags and arrow keys add multiples of
 * that step to the float. Such a change then goes through limitValue, updateValueText and
 * triggerEvent in that order, so listeners find a value within its limits and a text that matches
 * it. The number of characters is fixed in init from the limits; the row's size is fixed in
 * setParent, which has to run while the caption still holds its template.
 */
#include "ui/VxNumberDialer.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

#include "platform/core/Input.h"
#include "platform/core/MathUtil.h"
#include "platform/files/XmlSettings.h"
#include "platform/window/Graphics.h"
#include "ui/VxLabel.h"

namespace {

// The classic locale gives a decimal point and no digit grouping, so the length depends only on
// the value and the decimals.
std::string fixedText(float v, int decimals) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(decimals) << v;
  return out.str();
}

}  // namespace

VxNumberDialer::VxNumberDialer(float minimum_, float maximum_, float* value, int precision,
                               const std::string& name_, int size) {
  // Set before init, which reads it to choose between the caller's float and a new one.
  boundExternally = value != nullptr;
  init(0, 0, 0, 0, minimum_, maximum_, value, precision, name_, size);
}

VxNumberDialer::~VxNumberDialer() {
  if (!boundExternally) delete boundValue;
}

void VxNumberDialer::init(float x, float y, float w, float h, float minimum_, float maximum_, float* value,
                          int precision, const std::string& name_, int size) {
  initRect(x, y, w, h);
  name = name_;
  kind = VX_WIDGET_NUMBERDIALER;

  boundValue = boundExternally ? value : new float(value ? *value : 0.0f);
  maximum = maximum_;
  minimum = minimum_;
  // Needs both limits in place, and writes to the caller's float at once if it starts out of
  // range.
  limitValue();

  decimals = precision < 0 ? 0 : precision;
  selectedZone = 1;

  // The longer of the two ends decides how many characters the row has.
  const std::string minText = fixedText(minimum, decimals);
  const std::string maxText = fixedText(maximum, decimals);
  // With limits -100 and 100 and 2 decimals, "-100.00" (7 characters) beats "100.00" (6); with 0
  // and 100 the row is "+100.00". Either way the first character is the sign, so digitCount
  // becomes 6, the point included.
  signedText = minText.size() > maxText.size() ? minText : "+" + maxText;

  std::string templateText;
  if (decimals > 0) {
    templateText = "..";
    hasPoint = true;
  } else {
    templateText = "+";
    hasPoint = false;
  }
  digitCount = static_cast<int>(signedText.size()) - 1;
  shownText = signedText;
  templateText.append(static_cast<std::size_t>(digitCount), '0');
  drawFillOn = true;

  label = new VxLabel(0.0f, 0.0f, name + " LABEL", templateText, size);
  addEmbeddedWidget(label);
}

void VxNumberDialer::setParent(VxWidget* p) {
  parent = p;
  // The caption still holds the template here: its size is the size of the digit row.
  const VxRectangle* labelPadded = label->getPaddingRect();
  rect->setWidth(labelPadded->getWidth() + padding * 3.0f);
  rect->setHeight(labelPadded->getHeight() + padding * 2.0f);
  VxRectangle* caption = label->getRect();
  caption->setX(rect->width + padding);
  caption->setY(rect->height * 0.5f - caption->height * 0.5f);
  // The label's height does not depend on its text, so the centring above still holds after the
  // rename.
  label->setLabel(name);
  updateValueText();
  calculatePaddingRect();
}

void VxNumberDialer::update() {
  if (boundExternally) updateValueText();
}

std::string VxNumberDialer::numToString(float value, int precision, int width, char fill) const {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::setfill(fill) << std::setw(width) << std::fixed << std::setprecision(precision) << value;
  return out.str();
}

void VxNumberDialer::setTextString(const std::string& digits) {
  signedText = (*boundValue > 0.0f ? "+" : "-") + digits;
  shownText = signedText;
}

void VxNumberDialer::updateValueText() {
  // The sign is left out here because the zero fill would land in front of it. With 2 decimals and
  // digitCount 6, -7.5 gives "007.50", and setTextString makes it "-007.50".
  setTextString(numToString(std::fabs(*boundValue), decimals, digitCount, '0'));
}

void VxNumberDialer::limitValue() {
  if (*boundValue > maximum) {
    *boundValue = maximum;
  } else if (*boundValue < minimum) {
    *boundValue = minimum;
  }
}

void VxNumberDialer::calculatePrecisionZone() {
  const double a = rect->getX(true);
  const double b = a + rect->width;
  const double n = static_cast<double>(shownText.size());
  // Starting the range at -1 and rounding up numbers the cells from 0: with 7 characters, a
  // pointer within the first seventh of the width maps between -1 and 0 and gives 0, the next
  // seventh gives 1.
  selectedZone =
      static_cast<int>(std::ceil(platform::mapLinearDouble(lastPointer.x, a, b, -1.0, n - 1.0, true)));

  // Zone 0 is the sign; past the decimal point the zones step one power of ten less.
  const int exponent = digitCount - decimals - selectedZone;
  // digitCount includes the point, so k takes it out again for the cells up to the point. For
  // "+100.00", zone 1 has exponent 3 and steps 100, and zone 3 steps 1. The point (zone 4) and the
  // first decimal (zone 5) both step 0.1, zone 6 steps 0.01, and the sign steps 1000.
  const int k = hasPoint ? 1 : 0;
  if (selectedZone == 0 || exponent >= 0) {
    stepSize = static_cast<float>(std::pow(10.0, exponent - k));
  } else {
    stepSize = static_cast<float>(std::pow(10.0, exponent));
  }
}

void VxNumberDialer::mouseMoved(int x, int y) {
  if (rect->inside(x, y)) {
    state = VX_STATE_OVER;
    lastPointer = {static_cast<float>(x), static_cast<float>(y)};
    calculatePrecisionZone();
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
}

void VxNumberDialer::mousePressed(int x, int y, int) {
  if (rect->inside(x, y)) {
    hit = true;
    lastPointer = {static_cast<float>(x), static_cast<float>(y)};
    calculatePrecisionZone();
    state = VX_STATE_DOWN;
    triggerEvent(this);
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
}

// Moving up increases; the zone picked at the press stays for the whole drag.
void VxNumberDialer::mouseDragged(int x, int y, int) {
  // Only a drag whose press landed inside the dialer counts, even after the pointer has left it.
  if (hit) {
    *boundValue += (lastPointer.y - static_cast<float>(y)) * stepSize;
    // Movement past a limit is dropped rather than saved up, so turning back takes effect at once.
    // With step 0.1, a drag 3 pixels up adds 0.3.
    limitValue();
    lastPointer = {static_cast<float>(x), static_cast<float>(y)};
    updateValueText();
    triggerEvent(this);
    state = VX_STATE_DOWN;
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
}

void VxNumberDialer::mouseReleased(int, int, int) {
  if (hit) {
    state = VX_STATE_OVER;
    triggerEvent(this);
  } else {
    state = VX_STATE_NORMAL;
  }
  stateChange();
  // Cleared last, because the branch above needs it to tell the dialer's own press from one that
  // began elsewhere.
  hit = false;
}

// The arrow keys change the selected digit only while the pointer rests over the dialer.
void VxNumberDialer::keyPressed(int key) {
  // VX_STATE_DOWN fails this test too, so keys are ignored while the dialer is held.
  if (state != VX_STATE_OVER) return;
  switch (key) {
    case platform::input::kKeyUp:
    case platform::input::kKeyRight:
      *boundValue += stepSize;
      break;
    case platform::input::kKeyLeft:
    case platform::input::kKeyDown:
      *boundValue -= stepSize;
      break;
    default:
      return;
  }
  limitValue();
  updateValueText();
  triggerEvent(this);
}

void VxNumberDialer::keyReleased(int) {}
void VxNumberDialer::windowResized(int, int) {}

bool VxNumberDialer::isDraggable() const {
  return true;
}
bool VxNumberDialer::hasState() const {
  return true;
}

void VxNumberDialer::stateChange() {
  const bool active = state == VX_STATE_OVER || state == VX_STATE_DOWN;
  // Exactly one of the two fill layers is on, so the digits are drawn once, plain or highlighted.
  drawFillOn = !active;
  drawFillHighlightOn = active;
  drawOutlineHighlightOn = active;
  if (!label) return;
  if (active) {
    label->focus();
  } else {
    label->unfocus();
  }
}

namespace {

// Each character centred in a cell one "_" wide, on the caption's baseline.
void drawDigits(const VxLabel* label, const std::string& text, float x0, float y, float cw) {
  // Equal cells keep the columns still while the digits change, however wide each glyph is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string c(1, text[i]);
    label->drawString(x0 + static_cast<float>(i) * cw + cw * 0.5f - label->getStringWidth(c) * 0.5f, y, c);
  }
}

}  // namespace

void VxNumberDialer::drawFill() {
  if (!drawFillOn || !label) return;
  const float cw = label->getStringWidth("_");
  const float x0 = rect->getX(true) + padding;
  const float y = label->getRect()->getY(true) + label->getRect()->height;
  platform::fill();
  platform::setColor(colorFill);
  drawDigits(label, shownText, x0, y, cw);
}

void VxNumberDialer::drawFillHighlight() {
  if (!drawFillHighlightOn || !label) return;
  const float cw = label->getStringWidth("_");
  const float x0 = rect->getX(true) + padding;
  const float y = label->getRect()->getY(true) + label->getRect()->height;
  platform::fill();
  platform::setColor(colorFillHighlight);
  // The bar under the selected cell shows which character a drag or an arrow key will change.
  platform::drawRect(x0 + static_cast<float>(selectedZone) * cw, y + padding * 0.5f, cw, padding * 0.5f);
  drawDigits(label, shownText, x0, y, cw);
}

void VxNumberDialer::saveState(platform::XmlSettings* settings) {
  if (settings) settings->addValue("Value", static_cast<double>(*boundValue));
}

// A missing "Value" keeps the current float, which is passed as the default; a stored one outside
// the limits is clamped. Unlike an edit, loading raises no event here.
void VxNumberDialer::loadState(platform::XmlSettings* settings) {
  if (!settings) return;
  *boundValue = static_cast<float>(settings->getValue("Value", static_cast<double>(*boundValue)));
  limitValue();
  updateValueText();
}
