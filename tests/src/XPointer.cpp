/*
 * Warps the X pointer and reads back its current image, on a connection opened in the constructor
 * and closed in the destructor.
 */
#include "tests/src/XPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace test {

XPointer::XPointer() : display_(XOpenDisplay(nullptr)) {
  int eventBase = 0, errorBase = 0;
  fixes_ = display_ && XFixesQueryExtension(display_, &eventBase, &errorBase);
}

XPointer::~XPointer() {
  if (display_) XCloseDisplay(display_);
}

bool XPointer::ok() const {
  return display_ && fixes_;
}

void XPointer::moveTo(int x, int y) {
  if (!display_) return;
  // With no source window the warp is unconditional, and the root window as destination makes x
  // and y screen coordinates.
  XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

bool XPointer::visible() {
  if (!ok()) return false;
  XFixesCursorImage* image = XFixesGetCursorImage(display_);
  if (!image) return false;
  bool shown = false;
  // ARGB in unsigned longs, alpha in bits 24 to 31.
  for (int i = 0; i < image->width * image->height && !shown; ++i)
    shown = ((image->pixels[i] >> 24) & 0xff) != 0;
  // Xlib returns the pixels in the same block as the structure, so one XFree releases both.
  XFree(image);
  return shown;
}

}  // namespace test
