#pragma once

#include "platform/core/Events.h"

// Connects a canvas to the window's core events: the on* handlers receive the events, the plain
// operations are what the canvas implements. Pointer coordinates are truncated to int here.
class VxAppCBGlue {
 public:
  virtual ~VxAppCBGlue();

  virtual void onMousePressed(platform::MouseEventArgs& e);
  virtual void onMouseDragged(platform::MouseEventArgs& e);
  virtual void onMouseReleased(platform::MouseEventArgs& e);
  virtual void onMouseMoved(platform::MouseEventArgs& e);
  virtual void update() {}
  virtual void draw() {}
  virtual void exit() {}
  virtual void keyPressed(int /*key*/) {}
  virtual void keyReleased(int /*key*/) {}
  virtual void mousePressed(int /*x*/, int /*y*/, int /*button*/) {}
  virtual void mouseDragged(int /*x*/, int /*y*/, int /*button*/) {}
  virtual void mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}
  virtual void mouseMoved(int /*x*/, int /*y*/) {}
  virtual void windowResized(int /*w*/, int /*h*/) {}

  void onUpdate(platform::NoArgs&) { update(); }
  void onDraw(platform::NoArgs&) { draw(); }
  void onExit(platform::NoArgs&) { exit(); }
  void onWindowResized(platform::ResizeEventArgs& e) { windowResized(e.width, e.height); }
  void onKeyPressed(platform::KeyEventArgs& e) { keyPressed(e.key); }
  void onKeyReleased(platform::KeyEventArgs& e) { keyReleased(e.key); }
};
