#pragma once

#include <string>

#include "platform/core/Geometry.h"
#include "ui/VxWidgetWithLabel.h"

// A knob editing a float that belongs to the caller: a ring that fills clockwise from the bottom.
// The float is written on every change and re-read on every update, so other widgets bound to the
// same float (a dialer) and this knob follow each other from the next frame on. The caption below
// the knob reads "NAME: value".
class VxRotarySlider : public VxWidgetWithLabel {
 public:
  // `value` stays the caller's; the knob never deletes it. A null pointer gives the knob a float
  // of its own, holding 0.
  VxRotarySlider(float w, float minimum, float maximum, float* value, const std::string& name,
                 int size = VX_FONT_SMALL);
  ~VxRotarySlider() override;

  void update() override;
  void drawBack() override;
  void drawOutline() override;
  void drawOutlineHighlight() override;
  void drawFill() override;
  void drawFillHighlight() override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void keyPressed(int key) override;
  void setParent(VxWidget* p) override;
  bool isDraggable() const override;
  void stateChange() override;
  // On the ring only: strictly between the inner and outer radius.
  bool isHit(float x, float y) override;
  void setDrawPadding(bool b) override;
  void setDrawPaddingOutline(bool b) override;
  bool hasState() const override;
  // "Value": the bound float as the knob's position gives it, as a double.
  void saveState(platform::XmlSettings* settings) override;
  void loadState(platform::XmlSettings* settings) override;

  void init(float x, float y, float w, float minimum, float maximum, float* value, const std::string& name,
            int size);
  void updateLabel();
  // The ring from the bottom clockwise over `percent` of a turn, in the current fill mode.
  void drawArcStrip(float percent);
  // Sets the knob from a pointer position in window coordinates: straight above the centre is the
  // middle of the range, left a quarter, right three quarters.
  void input(float x, float y);

  float getValue() const { return *boundValue; }
  float getPosition() const { return position; }

  float position = 0.0f;
  float keyStep = 0.0f;
  float* boundValue = nullptr;
  bool boundExternally = true;
  float maximum = 0.0f;
  float minimum = 0.0f;
  platform::Point centre;
  platform::Point lastInput;
  platform::Point zeroPoint;
  float ringOuter = 0.0f;
  float ringInner = 0.0f;
  std::string valueText;
};
