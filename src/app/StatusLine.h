#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/core/ThreadAnnotations.h"

namespace platform {
class TrueTypeFont;
}

// The warnings and errors of play where the player can see them, since the menu entry starts the
// program without a terminal: each for kShowSeconds in one line of small text at the bottom right
// of the window, newest on top, at most kMostLines at once. Nothing is drawn while nothing went
// wrong.
//
// Threads: take() on the thread that logs (the log watcher calls it); everything else on the frame's
// thread (VX_FRAME_ONLY).
class StatusLine {
 public:
  static constexpr double kShowSeconds = 6.0;
  static constexpr int kMostLines = 2;
  // Right of the credit line, above the window's bottom edge.
  static constexpr float kRight = 1272.0f, kLeft = 1000.0f, kBottom = 795.0f, kLineHeight = 12.0f;

  ~StatusLine();

  // From now on every warning and error logged is taken, as it is logged.
  void watchLog() VX_FRAME_ONLY;
  void stopWatching() VX_FRAME_ONLY;

  void take(const std::string& text, double seconds);
  // Newest first.
  std::vector<std::string> showing(double seconds) const VX_FRAME_ONLY;
  void draw(const platform::TrueTypeFont& font, double seconds) const VX_FRAME_ONLY;

 private:
  struct Line {
    std::string text;
    double at = 0.0;
    mutable std::string drawn;  // the text as it fits, worked out when first drawn
  };
  mutable platform::Mutex mutex_;
  std::deque<Line> lines_ VX_GUARDED_BY(mutex_);  // newest first, at most kMostLines
  bool watching_ = false;
};
