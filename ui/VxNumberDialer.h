#pragma once

#include <string>

#include "platform/core/Geometry.h"
#include "ui/VxWidgetWithLabel.h"

// A row of digits editing a float that belongs to the caller: the digit under the pointer is the
// one that dragging up or down, or the arrow keys, change. The float is written on every change and
// re-read on every update, like the knob's. The caption, right of the digits, is the widget's name;
// before the widget is placed it holds a template ("+000", "..000") that sizes the digit row.
class VxNumberDialer : public VxWidgetWithLabel {
 public:
  // `value` stays the caller's; the dialer never deletes it. A null pointer gives the dialer a float
  // of its own, holding 0.
  VxNumberDialer(float minimum, float maximum, float* value, int precision, const std::string& name,
                 int size = VX_FONT_MEDIUM);
  ~VxNumberDialer() override;

  void update() override;
  void drawFill() override;
  void drawFillHighlight() override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void windowResized(int w, int h) override;
  // Sizes the dialer from its template caption, then moves the caption to its right and names it.
  void setParent(VxWidget* p) override;
  bool isDraggable() const override;
  void stateChange() override;
  bool hasState() const override;
  // "Value": the bound float.
  void saveState(platform::XmlSettings* settings) override;
  void loadState(platform::XmlSettings* settings) override;

  void init(float x, float y, float w, float h, float minimum, float maximum, float* value, int precision,
            const std::string& name, int size);
  // Prefixes the sign of the bound float: "+" when above 0, otherwise "-" (so 0 shows "-0").
  void setTextString(const std::string& digits);
  // `value` in fixed notation with `precision` decimals, right-aligned in `width` characters, filled
  // on the left with `fill`.
  std::string numToString(float value, int precision, int width, char fill) const;
  // The character under the last pointer position, and the step that a change of it makes.
  void calculatePrecisionZone();

  float getValue() const { return *boundValue; }
  const std::string& getText() const { return shownText; }

  std::string signedText;
  std::string shownText;
  int decimals = 0;
  float stepSize = 1.0f;
  float* boundValue = nullptr;
  bool boundExternally = true;
  float maximum = 0.0f;
  float minimum = 0.0f;
  platform::Point lastPointer;
  int digitCount = 0;
  int selectedZone = 1;
  bool hasPoint = false;

 private:
  void limitValue();
  void updateValueText();
};
