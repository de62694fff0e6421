#pragma once

#include "ui/VxWidget.h"

class VxLabel;

// A widget with a caption: the caption is a VxLabel created by the subclass and embedded in it.
class VxWidgetWithLabel : public VxWidget {
 public:
  VxWidgetWithLabel();
  ~VxWidgetWithLabel() override;

  void setParent(VxWidget* p) override;
  void setModal(bool m) override;
  void setVisible(bool v) override;
  bool hasLabel() const override;
  bool hasState() const override;

  virtual VxLabel* getLabelWidget();
  // Shows the caption only while the widget itself is visible too.
  virtual void setLabelVisible(bool v);
  // Swaps red, green and blue of the fill and back colours; each keeps its own alpha.
  virtual void toggleColors();

  VxLabel* label = nullptr;
  bool labelVisible = true;
};
