#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Colour.h"

struct GLFWwindow;

namespace test {

// A hidden window with a current OpenGL context for tests that draw and read pixels back.
// setupScreen is done for its size, so drawing is in window pixels with the origin top left.
class GlTestContext {
 public:
  explicit GlTestContext(int width = 1280, int height = 800);
  ~GlTestContext();
  GlTestContext(const GlTestContext&) = delete;
  GlTestContext& operator=(const GlTestContext&) = delete;

  bool ok() const { return window_ != nullptr; }
  // Why there is no context, for the test's failure or skip message.
  const std::string& problem() const { return problem_; }
  // True when there is no display to open a window on, so a drawing test should skip.
  static bool noDisplay();

  // Clears to the colour and resets the projection and style for a new frame.
  void beginFrame(const platform::Colour& background);
  // The colour of pixel (x, y) of the back buffer, y counted down from the top.
  platform::Colour pixel(int x, int y) const;
  // RGBA bytes of a rectangle of the back buffer, top row first.
  std::vector<std::uint8_t> region(int x, int y, int width, int height) const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  GLFWwindow* window_ = nullptr;
  int width_;
  int height_;
  std::string problem_;
};

// A colour built field by field.
platform::Colour rgba(int r, int g, int b, int a = 255);

}  // namespace test
