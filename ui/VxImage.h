#pragma once

#include <string>

#include "ui/VxWidgetWithLabel.h"

namespace platform {
class Image;
}

// A picture drawn untinted at the widget's size (or its top-left part, with cropToFit), with a small
// caption below it. The picture is borrowed, never owned.
class VxImage : public VxWidgetWithLabel {
 public:
  VxImage(float w, float h, platform::Image* image, const std::string& name);
  ~VxImage() override;

  void drawFill() override;
  bool isDraggable() const override;
  void setDrawPadding(bool b) override;
  void setDrawPaddingOutline(bool b) override;

  void setImage(platform::Image* img) { image = img; }
  void setCropToFit(bool crop) { cropToFit = crop; }

  platform::Image* image = nullptr;
  bool cropToFit = false;
};
