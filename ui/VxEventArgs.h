#pragma once

class VxWidget;

// What a widget event carries: the widget that raised it (not owned).
class VxEventArgs {
 public:
  explicit VxEventArgs(VxWidget* w = nullptr) : widget(w) {}
  VxWidget* getWidget() const { return widget; }

  VxWidget* widget;
};
