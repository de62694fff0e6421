#pragma once

#include <string>

#include "ui/VxButton.h"

// A two-state switch: the value flips once per completed click (press and release over the toggle
// or its visible caption), and the event is raised then whatever the trigger flags hold.
class VxToggle : public VxButton {
 public:
  VxToggle(const std::string& name, bool value, float w, float h, float x = 0.0f, float y = 0.0f,
           int size = VX_FONT_SMALL);
  ~VxToggle() override;

  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void setParent(VxWidget* p) override;
  void setDrawPadding(bool b) override;
  void setDrawPaddingOutline(bool b) override;
  bool hasState() const override;
  // Writes "Value" as 1 or 0 at the settings' current level.
  void saveState(platform::XmlSettings* settings) override;
  void loadState(platform::XmlSettings* settings) override;
  void setValue(bool v) override;
};
