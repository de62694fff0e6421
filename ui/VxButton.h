#pragma once

#include <string>

#include "ui/VxWidgetWithLabel.h"

// A momentary button: its value is inverted on press and inverted back on release, raising an event
// each time (as the trigger flags allow). The caption sits beside the square and is part of its hit
// area while visible.
class VxButton : public VxWidgetWithLabel {
 public:
  VxButton(const std::string& name, bool value, float w, float h, float x = 0.0f, float y = 0.0f,
           int size = VX_FONT_SMALL);
  ~VxButton() override;

  void drawFill() override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void setParent(VxWidget* p) override;
  void stateChange() override;
  bool isHit(float x, float y) override;
  bool hasState() const override;

  virtual void init(const std::string& name, bool* value, float w, float h, float x, float y, int size);
  // Also shows the value in the fill layer.
  virtual void setValue(bool v);
  // Binds the caller's bool instead of the button's own (which is then freed).
  virtual void setValuePtr(bool* p);

  bool getValue() const { return *value; }
  void toggleValue() { setValue(!*value); }
  void setLabelPosition(int position);

  bool* value = nullptr;
  bool useReference = false;
  int labelPosition = VX_WIDGET_POSITION_RIGHT;
};
