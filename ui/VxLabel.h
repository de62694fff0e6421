#pragma once

#include <string>

#include "ui/VxWidget.h"

// A line of text whose baseline sits on the bottom edge of its rectangle. It also serves as the
// caption of the other widgets. An auto-sized label takes the size of its text; a fixed-width one
// shortens its text from the end until it fits. It has no size until it gets a font, which the
// canvas gives it when it is added.
class VxLabel : public VxWidget {
 public:
  VxLabel(const std::string& name, int size);
  VxLabel(const std::string& name, const std::string& text, int size);
  VxLabel(float x, float y, const std::string& name, const std::string& text, int size);
  VxLabel(float w, const std::string& name, int size);
  VxLabel(float w, const std::string& name, const std::string& text, int size, float h);
  ~VxLabel() override;

  void drawBack() override;
  void drawFill() override;
  void drawFillHighlight() override;
  void setVisible(bool v) override;
  bool isVisible() const override;
  void toggleVisible() override;
  void setFont(platform::TrueTypeFont* f) override;
  virtual VxLabel* getLabelWidget();

  void setLabel(const std::string& newText);
  const std::string& getLabel() const { return text; }
  int getSize() const { return size; }
  void focus();
  void unfocus();
  void drawString(float x, float y, const std::string& s) const;
  float getStringWidth(const std::string& s) const;

  int size = VX_FONT_LARGE;
  std::string text;
  bool autoSize = true;
  int xOffset = 0;
  int yOffset = 0;

 private:
  void init(float x, float y, float w, float h, const std::string& name, const std::string& text, int size,
            bool autoSize);
  void drawText(const platform::Colour& colour, float dx, float dy) const;
};
