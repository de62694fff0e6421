#pragma once

struct _XDisplay;

namespace test {

// The X display's pointer as a user sees it: moved on the screen, and shown or not. A connection of
// its own to $DISPLAY, beside the one of the window under test.
class XPointer {
 public:
  XPointer();
  ~XPointer();
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  // False without a display or without the XFixes extension, which tells the pointer's image.
  bool ok() const;
  // Moves the pointer to (x, y) on the screen; the server has done it when this returns.
  void moveTo(int x, int y);
  // Whether the pointer shown at this moment has any pixel that is not fully transparent.
  bool visible();

 private:
  _XDisplay* display_ = nullptr;
  bool fixes_ = false;
};

}  // namespace test
