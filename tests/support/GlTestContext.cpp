/*
 * Opens an invisible GLFW window with an OpenGL context and reads drawn pixels back from its back
 * buffer. Construction leaves either a window or a reason in problem_; the frame and pixel methods
 * call GL without checking, so a test asks ok() first. Nothing here swaps buffers, so what was
 * drawn since beginFrame is still in the back buffer when pixel or region reads it. Callers count
 * y down from the top while GL counts rows up from the bottom, so both readers convert.
 */
#include "support/GlTestContext.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdlib>

#include "platform/window/Graphics.h"

namespace test {

GlTestContext::GlTestContext(int width, int height) : width_(width), height_(height) {
  if (noDisplay()) {
    problem_ = "no X display (run under xvfb-run)";
    return;
  }
  // GLFW stays initialised for the rest of the process: other code may share it.
  if (glfwInit() != GLFW_TRUE) {
    problem_ = "glfwInit failed";
    return;
  }
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  window_ = glfwCreateWindow(width, height, "test", nullptr, nullptr);
  glfwDefaultWindowHints();  // leave no hidden-window hint behind for other windows
  if (window_ == nullptr) {
    problem_ = "glfwCreateWindow failed";
    return;
  }
  glfwMakeContextCurrent(window_);
  glewExperimental = GL_TRUE;
  // GLEW looks up its entry points through the current context, so this has to follow
  // glfwMakeContextCurrent.
  const GLenum glew = glewInit();
  // GLEW 2.2 reports GLEW_ERROR_NO_GLX_DISPLAY harmlessly on some setups; anything else is fatal.
  if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
    problem_ = "glewInit failed";
    glfwDestroyWindow(window_);
    // A null window makes ok() false and keeps the destructor from destroying it a second time.
    window_ = nullptr;
  }
}

GlTestContext::~GlTestContext() {
  if (window_ != nullptr) {
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
  }
}

bool GlTestContext::noDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display == nullptr || *display == '\0';
}

void GlTestContext::beginFrame(const platform::Colour& background) {
  platform::setupScreen(width_, height_);
  platform::clearBackground(background);
}

platform::Colour GlTestContext::pixel(int x, int y) const {
  unsigned char p[4] = {0, 0, 0, 0};
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // With a height of 800, y = 0 reads GL row 799 and y = 799 reads row 0.
  glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return rgba(p[0], p[1], p[2], p[3]);
}

std::vector<std::uint8_t> GlTestContext::region(int x, int y, int width, int height) const {
  std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width) * height * 4, 0);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL wants the rectangle's lowest row: height_ 800, y 10 and height 20 give 770, covering GL
  // rows 770 to 789.
  glReadPixels(x, height_ - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::vector<std::uint8_t> rows(bottomUp.size());
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (int row = 0; row < height; ++row) {
    // GL delivers the bottom row first, so the rows are reversed: with height 3, output row 0
    // comes from source row 2.
    std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>((height - 1 - row) * stride), stride,
                rows.begin() + static_cast<std::ptrdiff_t>(row * stride));
  }
  return rows;
}

platform::Colour rgba(int r, int g, int b, int a) {
  platform::Colour c;
  // The cast keeps the low eight bits, so 256 becomes 0 instead of being clamped.
  c.r = static_cast<std::uint8_t>(r);
  c.g = static_cast<std::uint8_t>(g);
  c.b = static_cast<std::uint8_t>(b);
  c.a = static_cast<std::uint8_t>(a);
  return c;
}

}  // namespace test
