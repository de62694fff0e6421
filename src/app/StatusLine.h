#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/core/ThreadAnnotations.h"

namespace platform {
class TrueTypeFont;
}

// The warnings and errors of play where the player can see them, since the menu entry starts the
// program without a terminal, the return of what they said was lost, and the confirmations of what
// the player's keys wrote. Each line is
// shown for kShowSeconds in a dark box at the bottom left of the window, newest on top, at most
// kMostLines at once: the rest wait their turn, so none is pushed off unseen. A line's time starts
// once it is on screen and the instrument has appeared; lines raised over the splash stay until
// kShowSeconds after it. What the player reads names files by their base names and no function;
// the log file keeps each line whole. Nothing is drawn while nothing is to be said.
//
// Threads: take() on the thread that logs (the log watcher calls it); everything else on the frame's
// thread (VX_FRAME_ONLY).
class StatusLine {
 public:
  // Recovered: what was lost is back, shown as neutrally as a confirmation, logged as it came.
  enum class Kind { Trouble, Confirmation, Recovered };

  static constexpr double kShowSeconds = 6.0;
  static constexpr int kMostLines = 2;
  // Lines past these wait in the log file only; one line says so.
  static constexpr std::size_t kMostWaiting = 32;
  // The box, over the painting's bottom left where the player looks, and each entry's rows at most.
  static constexpr float kLeft = 8.0f, kBottom = 792.0f, kWidth = 600.0f, kPadding = 6.0f;
  static constexpr int kMostRows = 2;
  // The log file is started afresh, the old one kept beside it, past this size.
  static constexpr long kLogLargestBytes = 256 * 1024;

  ~StatusLine();

  // From now on every warning and error logged is taken, as it is logged; every entry logged goes
  // to the log file too.
  void watchLog() VX_FRAME_ONLY;
  void stopWatching() VX_FRAME_ONLY;
  // Where every line is also written, whole, with its time; empty: nowhere. Its folder is made.
  void keepLog(const std::string& file) VX_FRAME_ONLY;

  void take(const std::string& text, double seconds, Kind kind = Kind::Trouble);
  // The instrument appeared: the lines shown so far start their time now.
  void appeared(double seconds) VX_FRAME_ONLY;
  // Newest first, as the player reads them.
  std::vector<std::string> showing(double seconds) VX_FRAME_ONLY;
  void draw(const platform::TrueTypeFont& font, double seconds) VX_FRAME_ONLY;

  // $XDG_STATE_HOME/vireplex/vireplex.log, or ~/.local/state/vireplex/vireplex.log without it;
  // empty without a home.
  static std::string logFileLocation(const char* xdgStateHome, const char* home);
  // The line as the player reads it: no function name, files by their base names.
  static std::string forPlayer(const std::string& text);
  // Wrapped to rows of `width` at most (by words, a word too long cut), kMostRows at most, the last
  // cut and marked when more would be needed.
  static std::vector<std::string> wrapped(const platform::TrueTypeFont& font, const std::string& text,
                                          float width);

 private:
  struct Line {
    std::string text;  // as the player reads it
    Kind kind = Kind::Trouble;
    double since = -1.0;            // on screen and timed from then; -1: not yet
    std::vector<std::string> rows;  // worked out when first drawn
  };
  // Drops the lines whose time is up and starts the time of those now on screen.
  void advance(double seconds) VX_REQUIRES(mutex_);
  void writeLog(const char* level, const std::string& text);

  mutable platform::Mutex mutex_;
  std::deque<Line> lines_ VX_GUARDED_BY(mutex_);  // oldest first; the first kMostLines are on screen
  bool overflowed_ VX_GUARDED_BY(mutex_) = false;
  bool appeared_ VX_GUARDED_BY(mutex_) = false;
  platform::Mutex logMutex_;
  std::FILE* log_ VX_GUARDED_BY(logMutex_) = nullptr;
  std::string logFile_;
  long logBytes_ VX_GUARDED_BY(logMutex_) = 0;
  bool watching_ = false;
};
