#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Geometry.h"
#include "ui/VxCanvas.h"

class VxLabel;

// A canvas with a title strip: pressing and dragging the title moves the whole canvas, and a second
// title press within `doubleClickInterval` seconds minifies the canvas to its header widgets or
// restores it. That second press is the canvas's own event and does not reach the widgets.
//
// Ownership: the title label is an ordinary widget of the canvas; `headerWidgets` only points at it.
class VxSuperCanvas : public VxCanvas {
 public:
  VxSuperCanvas(const std::string& title, const VxRectangle& r, int titleFontSize = VX_FONT_LARGE);
  ~VxSuperCanvas() override;

  // Besides the widget values, writes and restores a "Canvas" element with the minified state and
  // the position.
  bool saveSettings(const std::string& file) override;
  bool loadSettings(const std::string& file) override;
  // The canvas's fit, then the title stretched to the new width less the spacing on both sides.
  void autoSizeToFitWidgets() override;
  // Deletes every widget and starts again with a fresh title.
  void removeWidgets() override;

  void onMousePressed(platform::MouseEventArgs& e) override;
  // The next press reaches no widget: the application took it (to choose a control, not operate it).
  void ignoreNextPress() { pressIgnored = true; }
  // Where presses may act (an installation's open controls): a press the gate refuses reaches no
  // widget and not the title, and a key does not while the pointer rests where it refuses. None: all.
  void setPressGate(std::function<bool(float x, float y)> gate) { pressGate = std::move(gate); }
  void keyPressed(int key) override;
  void onMouseDragged(platform::MouseEventArgs& e) override;
  void onMouseReleased(platform::MouseEventArgs& e) override;

  void superInit(const std::string& title, int size);
  // Shows only the header widgets (or all widgets again) and fits the canvas to what is shown.
  void setMinified(bool m);
  bool isMinified() const { return minified; }
  VxLabel* getTitleLabel() const { return titleLabel; }

  int titleFontSize = VX_FONT_LARGE;
  std::string title;
  VxLabel* titleLabel = nullptr;
  std::vector<VxWidget*> headerWidgets;
  platform::Point hitPoint;
  float doubleClickInterval = 0.35f;
  float lastHitTime = 0.0f;
  bool minified = false;
  bool titleHit = false;
  bool pressIgnored = false;
  std::function<bool(float x, float y)> pressGate;

 private:
  VxLabel* makeTitleLabel();
};
