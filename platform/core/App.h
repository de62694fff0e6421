#pragma once

#include <string>
#include <vector>

#include "platform/core/Events.h"
#include "platform/core/Geometry.h"

namespace platform {

struct Message {
  std::string message;
};

// Base of the application object. The loop calls these between and during frames;
// every handler does nothing unless overridden.
class AppBase {
 public:
  virtual ~AppBase() = default;
  virtual void setup() {}
  // Before setup, with the window open and its composition cleared: draws what the player sees at
  // once, loading only what that needs, so that the window shows it while setup runs. False when
  // there is nothing to show before setup.
  virtual bool drawFirst() { return false; }
  virtual void update() {}
  virtual void draw() {}
  virtual void exit() {}
  virtual void windowResized(int /*w*/, int /*h*/) {}
  virtual void keyPressed(int /*key*/) {}
  virtual void keyReleased(int /*key*/) {}
  virtual void mouseMoved(int /*x*/, int /*y*/) {}
  virtual void mouseDragged(int /*x*/, int /*y*/, int /*button*/) {}
  virtual void mousePressed(int /*x*/, int /*y*/, int /*button*/) {}
  virtual void mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}
  virtual void dragEvent(DragInfo /*info*/) {}
  virtual void gotMessage(Message /*msg*/) {}
  // Asked between frames, after input was delivered: true when the application acts on that input
  // at once rather than at the next frame. The loop then runs the next frame's update now, unless
  // it ran already, and that frame only draws.
  virtual bool actsOnInputNow() { return false; }

  // Pointer position last delivered to the application.
  int mouseX = 0;
  int mouseY = 0;
};

}  // namespace platform
