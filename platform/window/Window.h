#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/App.h"

struct GLFWwindow;

namespace platform {

struct WindowSettings {
  int width = 1280;
  int height = 800;
  std::string title = "Vireplex";
  bool resizable = false;
  bool visible = true;
  // Frames per second when buffer swaps do not wait for the display.
  double frameRateCap = 60.0;
  // The window's class for the desktop (X11 WM_CLASS, both parts), which a desktop entry's
  // StartupWMClass names; empty: GLFW's own.
  std::string className;
  // A PNG or JPEG the window shows as its icon (relative names from the data folder); empty: none.
  // One that cannot be read is one line, and the window opens without.
  std::string iconFile;
};

// Runs one application in one GLFW window: setup, then update and draw every
// frame with input delivered in between, then exit when the window closes.
class AppRunner {
 public:
  AppRunner(AppBase& app, WindowSettings settings);
  ~AppRunner();
  AppRunner(const AppRunner&) = delete;
  AppRunner& operator=(const AppRunner&) = delete;

  // Opens the window and calls setup; false, with one logged line, when no window can be had.
  bool start();
  // One frame: input, update, draw, swap, rate cap. False once the window should close.
  bool frame();
  // Calls exit and closes the window; safe to call twice.
  void finish();
  // start, frames until closed, finish. The process status: 0, or 1 without a display.
  int run();

  void requestClose();
  bool closeRequested() const;
  std::uint64_t frameCount() const { return frames_; }
  // RGBA rows of the back buffer as last drawn, top row first.
  std::vector<std::uint8_t> readPixels(int x, int y, int width, int height) const;

 private:
  void installListeners();
  void removeListeners();

  AppBase& app_;
  WindowSettings settings_;
  GLFWwindow* window_ = nullptr;
  bool started_ = false;
  bool finished_ = false;
  std::uint64_t frames_ = 0;
  double lastFrameSeconds_ = 0.0;
  bool swapBlocks_ = false;
  std::vector<ListenerId> listeners_;
};

// Creates the window, runs the application to the end and returns the process status.
// SIGINT, SIGTERM and SIGHUP (unless ignored, as under nohup) close the window the normal way.
int runApp(AppBase& app, const WindowSettings& settings = WindowSettings());

int getWindowWidth();
int getWindowHeight();
// Increments each time a GL context is made, so objects can tell whether their textures are still valid.
int glContextGeneration();
bool glContextAlive();
// The window's key callback: GLFW's key, scan code, action and modifiers; tests play keys through it.
void windowKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
// GLFW's callback for files dropped on the window.
void windowDropCallback(GLFWwindow* window, int count, const char* paths[]);
// The window of the running application, or nullptr.
GLFWwindow* currentWindow();

}  // namespace platform
