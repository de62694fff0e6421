#pragma once

#include <memory>
#include <string>

#include "platform/core/Geometry.h"

namespace platform {

// A TrueType face rasterised by FreeType at one size. Measuring needs no GL
// context; drawing uses a glyph atlas texture made on first draw.
class TrueTypeFont {
 public:
  TrueTypeFont();
  ~TrueTypeFont();
  TrueTypeFont(const TrueTypeFont&) = delete;
  TrueTypeFont& operator=(const TrueTypeFont&) = delete;

  // Resolution used by loads that pass dpi 0.
  static void setGlobalDpi(int dpi);
  static int globalDpi();

  // Relative names resolve in the data folder. A failed load logs once and leaves the font empty.
  bool load(const std::string& fileName, int size, bool antialiased = true, bool fullCharacterSet = true,
            bool makeContours = false, float simplifyAmount = 0.3f, int dpi = 0);
  bool isLoaded() const;
  int getSize() const;

  void setLineHeight(float height);
  float getLineHeight() const;
  void setLetterSpacing(float spacing);  // a factor on each advance
  float getLetterSpacing() const;

  float stringWidth(const std::string& text) const;
  float stringHeight(const std::string& text) const;
  // The box the drawn glyphs cover when the baseline starts at (x, y).
  Rect getStringBoundingBox(const std::string& text, float x, float y) const;

  // Draws in the current colour with the baseline starting at (x, y).
  void drawString(const std::string& text, float x, float y) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
