#pragma once

// What the platform's modules keep between calls, for their own sources only: everything else goes
// through the modules' functions.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Colour.h"
#include "platform/core/Events.h"
#include "platform/core/Fit.h"
#include "platform/core/Log.h"
#include "platform/core/Platform.h"

struct GLFWwindow;

namespace platform {

class AppRunner;
class SoundSystem;

struct InputState {
  float x = 0.0f;
  float y = 0.0f;
  std::set<int> buttons;
  std::map<std::int64_t, int> keys;  // physical key -> the code its press carried
};

struct DrawingStyle {
  Colour colour;  // opaque white
  bool filled = true;
  float lineWidth = 1.0f;
  bool smoothing = false;
  int circleResolution = 20;
  bool blending = true;
};

struct GraphicsState {
  DrawingStyle style;
  std::vector<DrawingStyle> saved;
  Colour background;  // white until the application sets one
  Fit fit;            // where the composition shows in the framebuffer in this frame
};

struct WindowState {
  AppRunner* activeRunner = nullptr;
  GLFWwindow* activeWindow = nullptr;
  int contextGeneration = 0;  // of the context made last; 0 before any
  bool contextAlive = false;
  // The composition the application draws in, whatever size the window has.
  int width = 0;
  int height = 0;
  // The window in screen coordinates, which the pointer comes in, and its framebuffer in pixels:
  // larger on a HiDPI screen.
  int windowWidth = 0;
  int windowHeight = 0;
  int framebufferWidth = 0;
  int framebufferHeight = 0;
};

struct SystemState {
  bool cursorHidden = false;
  bool cursorAlwaysHidden = false;
  std::function<void(const std::string&)> urlOpener;
  std::vector<pid_t> children;  // browsers started and not yet reaped
};

// Members are made in this order and destroyed in reverse; Platform's destructor takes the sound
// system down first, by hand.
struct PlatformState {
  PlatformState();
  ~PlatformState();

  // The thread that makes the state runs the frame.
  std::thread::id frameThread = std::this_thread::get_id();
  LogSink logSink;
  LogSink logWatcher;
  SteadyClock steadyClock;
  Clock* clock = nullptr;  // installed by setClock; nullptr reads the steady clock
  std::string dataRoot;    // empty until first set or used
  CoreEvents events;
  InputState input;
  GraphicsState graphics;
  int fontDpi = 96;
  WindowState window;
  SystemState system;
  // Made on first use by the sound code, which leaves here how to take it down too: the owner then
  // links without that code (a tool or fuzz target that plays nothing leaves it out).
  SoundSystem* sound = nullptr;
  void (*takeDownSound)(PlatformState&) = nullptr;
};

inline PlatformState& state() {
  return Platform::current().state();
}

}  // namespace platform
