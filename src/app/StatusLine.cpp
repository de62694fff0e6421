#include "src/app/StatusLine.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/window/Graphics.h"
#include "platform/window/TrueTypeFont.h"

StatusLine::~StatusLine() {
  stopWatching();
}

void StatusLine::watchLog() {
  watching_ = true;
  platform::setLogWatcher(
      [this](platform::LogLevel level, const std::string& module, const std::string& message) {
        if (level == platform::LogLevel::Notice) return;
        // The module means nothing to a player; some entries are all module name.
        take(message.empty() ? module : message, platform::clock().nowSeconds());
      });
}

void StatusLine::stopWatching() {
  if (!watching_) return;
  watching_ = false;
  platform::setLogWatcher(nullptr);
}

namespace {

// Cut to the room there is, marked as cut: the longest start of it that fits with the mark.
std::string fitted(const platform::TrueTypeFont& font, const std::string& full) {
  const float room = StatusLine::kRight - StatusLine::kLeft;
  if (font.getStringBoundingBox(full, 0, 0).width <= room) return full;
  std::size_t fits = 0, over = full.size();
  while (over - fits > 1) {
    const std::size_t mid = (fits + over) / 2;
    if (font.getStringBoundingBox(full.substr(0, mid) + "...", 0, 0).width <= room) {
      fits = mid;
    } else {
      over = mid;
    }
  }
  return full.substr(0, fits) + "...";
}

}  // namespace

void StatusLine::take(const std::string& text, double seconds) {
  platform::Lock lock(mutex_);
  lines_.push_front({text, seconds, ""});
  while (lines_.size() > static_cast<std::size_t>(kMostLines)) lines_.pop_back();
}

std::vector<std::string> StatusLine::showing(double seconds) const {
  platform::Lock lock(mutex_);
  std::vector<std::string> shown;
  for (const Line& line : lines_) {
    if (seconds >= line.at && seconds < line.at + kShowSeconds) shown.push_back(line.text);
  }
  return shown;
}

void StatusLine::draw(const platform::TrueTypeFont& font, double seconds) const {
  platform::Lock lock(mutex_);
  std::vector<const Line*> shown;
  for (const Line& line : lines_) {
    if (seconds >= line.at && seconds < line.at + kShowSeconds) shown.push_back(&line);
  }
  if (shown.empty()) return;
  platform::setColor(200, 30, 30, 255);
  float y = kBottom - kLineHeight * static_cast<float>(shown.size() - 1);
  for (const Line* line : shown) {
    if (line->drawn.empty()) line->drawn = fitted(font, line->text);
    font.drawString(line->drawn, kRight - font.getStringBoundingBox(line->drawn, 0, 0).width, y);
    y += kLineHeight;
  }
}
