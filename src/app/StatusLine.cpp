/*
 * Carries log entries and confirmations to two places: a queue drawn in the window and a file that
 * keeps them whole. The log watcher writes each entry to the file and hands warnings, errors and
 * recoveries to take, which shortens the text and queues it. Drawing and showing first call
 * advance, which drops lines whose time is up and starts the time of those that move up. mutex_
 * guards the queue and logMutex_ the open file, since entries can come from another thread than
 * the frame's.
 */
#include "src/app/StatusLine.h"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <iterator>
#include <regex>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/files/DataPath.h"
#include "platform/window/Graphics.h"
#include "platform/window/TrueTypeFont.h"

// The watcher holds `this`, so it is taken off before the file it writes to is closed.
StatusLine::~StatusLine() {
  stopWatching();
  platform::Lock lock(logMutex_);
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

void StatusLine::watchLog() {
  watching_ = true;
  platform::setLogWatcher(
      [this](platform::LogLevel level, const std::string& module, const std::string& message) {
        // The module means nothing to a player; some entries are all module name.
        const std::string text = message.empty() ? module : message;
        // A Recovered entry is written as "notice" too, but unlike a plain Notice it goes on to
        // the screen below.
        const char* name = level == platform::LogLevel::Error     ? "error"
                           : level == platform::LogLevel::Warning ? "warning"
                                                                  : "notice";
        writeLog(name, message.empty() ? module : module + ": " + message);
        if (level == platform::LogLevel::Notice) return;
        // Something back that the player read was lost is said where the loss was.
        take(text, platform::clock().nowSeconds(),
             level == platform::LogLevel::Recovered ? Kind::Recovered : Kind::Trouble);
      });
}

// watching_ keeps this from clearing a watcher that this object did not set, and makes a second
// call, as from the destructor, harmless.
void StatusLine::stopWatching() {
  if (!watching_) return;
  watching_ = false;
  platform::setLogWatcher(nullptr);
}

void StatusLine::keepLog(const std::string& file) {
  platform::Lock lock(logMutex_);
  if (log_) std::fclose(log_);
  log_ = nullptr;
  logFile_ = file;
  if (file.empty()) return;
  const std::size_t slash = file.rfind('/');
  std::string error;
  if (slash != std::string::npos && !platform::createFolders(file.substr(0, slash + 1), 0700, error)) return;
  log_ = std::fopen(file.c_str(), "a");
  if (!log_) return;
  // Counting starts from the size already there, so the limit holds across runs and not just
  // within one.
  std::fseek(log_, 0, SEEK_END);
  logBytes_ = std::ftell(log_);
}

void StatusLine::writeLog(const char* level, const std::string& text) {
  platform::Lock lock(logMutex_);
  if (!log_) return;
  // Tested before writing, so a file can pass the limit by one line: at 262100 bytes a line of 100
  // still goes in, and the next call finds 262200 over 262144 and starts afresh. The rename
  // replaces an earlier .old file, which leaves two files at most.
  if (logBytes_ > kLogLargestBytes) {
    // Bounded: the older half is kept beside it, the rest goes.
    std::fclose(log_);
    std::rename(logFile_.c_str(), (logFile_ + ".old").c_str());
    log_ = std::fopen(logFile_.c_str(), "w");
    logBytes_ = 0;
    if (!log_) return;
  }
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const int written = std::fprintf(log_, "%s %s: %s\n", stamp, level, text.c_str());
  if (written > 0) logBytes_ += written;
  std::fflush(log_);
}

std::string StatusLine::logFileLocation(const char* xdgStateHome, const char* home) {
  // A relative XDG_STATE_HOME is invalid and is to be ignored, as is an empty one.
  if (xdgStateHome && xdgStateHome[0] == '/') return std::string(xdgStateHome) + "/vireplex/vireplex.log";
  if (!home || !home[0]) return "";
  return std::string(home) + "/.local/state/vireplex/vireplex.log";
}

// The known openings are replaced first, as the general rule below would strip "loadSound(): " and
// they would no longer match. So loadSound(): could not load "/data/audio/a.wav" becomes a sound
// could not be loaded: a.wav. kKnown and kSaid are paired by index and must grow together.
std::string StatusLine::forPlayer(const std::string& text) {
  // What a file could not do, said before whose file it was.
  static const std::regex kKnown[] = {std::regex(R"(^loadSound\(\): could not load )"),
                                      std::regex(R"(^loadSound\(\): ("[^"]*") refused: )"),
                                      std::regex(R"(^could not load image )")};
  static const char* const kSaid[] = {
      "a sound could not be loaded: ", "a sound was refused: $1: ", "a picture could not be loaded: "};
  std::string said = text;
  for (std::size_t i = 0; i < std::size(kKnown); ++i) said = std::regex_replace(said, kKnown[i], kSaid[i]);
  // No function's name, and files by their base names.
  said = std::regex_replace(said, std::regex(R"(^[A-Za-z_][A-Za-z0-9_:]*\(\): )"), "");
  said = std::regex_replace(said, std::regex(R"(\b[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*: )"), "");
  said = std::regex_replace(said, std::regex(R"("[^"]*/([^"/]+)\")"), "$1");
  return said;
}

std::vector<std::string> StatusLine::wrapped(const platform::TrueTypeFont& font, const std::string& text,
                                             float width) {
  auto fits = [&](const std::string& s) { return font.getStringBoundingBox(s, 0, 0).width <= width; };
  // The longest start of `s` that fits with `mark` after it.
  auto cut = [&](const std::string& s, const std::string& mark) {
    // Halving search: a start of `in` characters fits (0 is taken to), one of `out` does not or is
    // past the end. With 10 characters of which 6 fit, the pair goes 0, 11 to 5, 11 to 5, 8 to 6,
    // 8 to 6, 7 and gives 6.
    std::size_t in = 0, out = s.size() + 1;
    while (out - in > 1) {
      const std::size_t mid = (in + out) / 2;
      if (fits(s.substr(0, mid) + mark)) {
        in = mid;
      } else {
        out = mid;
      }
    }
    // At least one character, even when none fits, so that each round shortens `rest` and the loop
    // ends.
    return std::max<std::size_t>(in, 1);
  };
  std::vector<std::string> rows;
  std::string rest = text;
  while (!rest.empty()) {
    if (static_cast<int>(rows.size()) == kMostRows - 1) {
      rows.push_back(fits(rest) ? rest : rest.substr(0, cut(rest, "...")) + "...");
      break;
    }
    if (fits(rest)) {
      rows.push_back(rest);
      break;
    }
    std::size_t end = cut(rest, "");
    // The search includes position `end`, so a word that just fits is kept whole: "red green" with
    // 3 characters fitting breaks at the space at 3. A space at 0 is passed over, as it would give
    // an empty row.
    const std::size_t space = rest.rfind(' ', end);
    if (space != std::string::npos && space > 0) end = space;
    rows.push_back(rest.substr(0, end));
    rest.erase(0, end);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  return rows;
}

void StatusLine::take(const std::string& text, double seconds, Kind kind) {
  const std::string said = forPlayer(text);
  // Logged entries were already written by the watcher; confirmations come straight here and need
  // their own entry. Done before mutex_ is taken, so the two locks are not nested.
  if (kind == Kind::Confirmation) writeLog("done", text);
  platform::Lock lock(mutex_);
  // With 32 lines queued, the next text is dropped from the screen and one line naming the log
  // file goes in instead. overflowed_ prevents a second such line until the queue has been empty.
  if (lines_.size() >= kMostWaiting) {
    if (!overflowed_ && !logFile_.empty())
      lines_.push_back({"more lines than fit here are in " + logFile_, Kind::Trouble, -1.0, {}});
    overflowed_ = true;
    return;
  }
  lines_.push_back({said, kind, -1.0, {}});
  advance(seconds);
}

void StatusLine::appeared(double seconds) {
  platform::Lock lock(mutex_);
  appeared_ = true;
  advance(seconds);
}

// Lines past the first kMostLines have no time yet. With A timed from 10, B from 12 and C waiting,
// A goes at 16, C moves up and runs from 16 to 22, and B still ends at 18. Before the instrument
// has appeared no time is started, so nothing expires.
void StatusLine::advance(double seconds) {
  const std::size_t onScreen = static_cast<std::size_t>(kMostLines);
  // A line's time is its own: the second may go before the first.
  for (std::size_t i = 0; i < lines_.size() && i < onScreen;) {
    if (lines_[i].since >= 0.0 && seconds >= lines_[i].since + kShowSeconds) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
  if (lines_.empty()) overflowed_ = false;
  if (!appeared_) return;
  for (std::size_t i = 0; i < lines_.size() && i < onScreen; ++i) {
    if (lines_[i].since < 0.0) lines_[i].since = seconds;
  }
}

std::vector<std::string> StatusLine::showing(double seconds) {
  platform::Lock lock(mutex_);
  advance(seconds);
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < lines_.size() && i < static_cast<std::size_t>(kMostLines); ++i)
    shown.insert(shown.begin(), lines_[i].text);
  return shown;
}

void StatusLine::draw(const platform::TrueTypeFont& font, double seconds) {
  // Held through the drawing, so take on another thread cannot change lines_ while `line` refers
  // into it.
  platform::Lock lock(mutex_);
  advance(seconds);
  if (lines_.empty()) return;
  platform::pushStyle();
  platform::fill();
  const float rowHeight = font.getLineHeight();
  // 600 - 18 = 582: two paddings on the left, where the coloured bar is, and one on the right.
  const float textWidth = kWidth - 3.0f * kPadding;
  float bottom = kBottom;
  // Oldest at the bottom, so the newest is on top.
  for (std::size_t i = 0; i < lines_.size() && i < static_cast<std::size_t>(kMostLines); ++i) {
    Line& line = lines_[i];
    // Worked out once per line and kept, since measuring needs the font and the text does not
    // change.
    if (line.rows.empty()) line.rows = wrapped(font, line.text, textWidth);
    const float height = rowHeight * static_cast<float>(line.rows.size()) + 2.0f * kPadding;
    const float top = bottom - height;
    // Opaque and dark, so white text reads on the splash, the painting and the panel alike.
    platform::setColor(24, 24, 24, 255);
    platform::drawRect(kLeft, top, kWidth, height);
    if (line.kind == Kind::Trouble) {
      platform::setColor(230, 80, 60, 255);
    } else {
      platform::setColor(150, 150, 150, 255);
    }
    platform::drawRect(kLeft, top, kPadding / 2.0f, height);
    platform::setColor(255, 255, 255, 255);
    float baseline = top + kPadding + rowHeight * 0.8f;
    for (const std::string& row : line.rows) {
      font.drawString(row, kLeft + 2.0f * kPadding, baseline);
      baseline += rowHeight;
    }
    // Boxes stack upwards with a gap of 4: at a row height of 16, two rows take 44, so the first
    // box spans 748 to 792 and the next ends at 744.
    bottom = top - 4.0f;
  }
  platform::popStyle();
}
