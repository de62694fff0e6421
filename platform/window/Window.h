#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/App.h"

struct GLFWwindow;
struct GLFWmonitor;

namespace platform {

struct WindowSettings {
  // The composition the application draws in. The window opens at this size where the screen's work
  // area holds it, else at the largest size with these proportions that fits; at any other size the
  // composition is shown scaled, centred, the rest in the background colour, and the pointer comes
  // to the application in composition coordinates.
  int width = 1280;
  int height = 800;
  std::string title = "Vireplex";
  bool resizable = false;
  // Full screen from the start, on monitor `monitor` (-1: the one under the pointer).
  bool fullScreen = false;
  int monitor = -1;
  // F11 goes full screen and back, Escape leaves it, and neither then reaches the application; else
  // both are the application's like any other key.
  bool fullScreenKeys = true;
  // The system pointer stays hidden over the window, whatever the application asks.
  bool pointerHidden = false;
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
  // One frame: input, update (unless input already ran it early), draw, swap, then input taken as
  // it arrives until the next frame is due. False once the window should close.
  bool frame();
  // Delivers the input that has arrived and, when the application acts on it at once
  // (AppBase::actsOnInputNow), runs the next frame's update now, unless it ran already: one update
  // a frame still. frame() does this while it waits; tests call it between frames.
  void takeInput();
  // Calls exit and closes the window; safe to call twice.
  void finish();
  // start, frames until closed, finish. The process status: 0, or 1 without a display.
  int run();

  void requestClose();
  bool closeRequested() const;
  // Full screen on the monitor (-1: the one under the pointer), or back to the window it was.
  void setFullScreen(bool on, int monitor = -1);
  bool fullScreen() const { return fullScreenMonitor_ != nullptr; }
  // F11 and Escape as the settings allow; true when the key was the window's and goes no further.
  bool windowKey(int key);
  std::uint64_t frameCount() const { return frames_; }
  // From start() to the swap that showed the application's first drawing (AppBase::drawFirst), in
  // seconds; 0 when it had none.
  double firstShownSeconds() const { return firstShownSeconds_; }
  // RGBA rows of the back buffer as last drawn, top row first.
  std::vector<std::uint8_t> readPixels(int x, int y, int width, int height) const;

 private:
  void installListeners();
  void removeListeners();
  void fitIntoWorkArea();
  void readSizes();
  void runUpdate();
  void actOnInput();
  // Waits for input until the next frame is due (see frame()).
  void waitForNextFrame(double workStarted, double swapCalled, double swapReturned);

  AppBase& app_;
  WindowSettings settings_;
  GLFWwindow* window_ = nullptr;
  bool started_ = false;
  bool finished_ = false;
  std::uint64_t frames_ = 0;
  double lastFrameSeconds_ = 0.0;
  double firstShownSeconds_ = 0.0;
  bool swapBlocks_ = false;
  // The display's refresh as the blocking swaps show it, and how long a frame's work before the
  // swap has lately taken; seconds.
  double refreshSeconds_ = 0.0, lastSwapReturned_ = 0.0, workSeconds_ = 0.0;
  bool updatedEarly_ = false;
  // Turns wakeFrameLoop's posts into GLFW empty events (see there).
  std::thread waker_;
  std::atomic<bool> stopWaker_{false};
  std::vector<ListenerId> listeners_;
  GLFWmonitor* fullScreenMonitor_ = nullptr;
  // Where the window was before it went full screen.
  int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
};

// Wakes the running frame loop from any thread (a MIDI input's, JACK's process thread included): it
// posts a semaphore, locking and allocating nothing, and a thread of the loop's posts GLFW's empty
// event for it. Does nothing while no loop runs.
void wakeFrameLoop();

// Creates the window, runs the application to the end and returns the process status.
// SIGINT, SIGTERM and SIGHUP (unless ignored, as under nohup) close the window the normal way.
int runApp(AppBase& app, const WindowSettings& settings = WindowSettings());

// The composition's size: what the application draws in and its pointer coordinates span.
int getWindowWidth();
int getWindowHeight();
// The pointer's window coordinates in composition coordinates.
Point windowToComposition(float x, float y);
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
