#pragma once

// What one sample of the painting read: the window of pixels it took (x0..x1, y0..y1, ends
// excluded) and the sums of their readings, from which the sampled colour follows.
struct WindowSums {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float hues = 0.0f, saturations = 0.0f, brightnesses = 0.0f;
  bool sameWindow(const WindowSums& other) const {
    return x0 == other.x0 && y0 == other.y0 && x1 == other.x1 && y1 == other.y1;
  }
};

// A camera's frames cannot be found again, so a recording over one keeps, in the order they came,
// the arrival of each new frame and each window first read from it.
struct CameraReading {
  bool newFrame = false;  // else `sums` is a window read from the frame that came last
  WindowSums sums;
};
