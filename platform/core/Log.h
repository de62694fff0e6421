#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Recovered: a notice that something reported lost is back (a device, a port), which the player who
// read of the loss is shown too.
enum class LogLevel { Notice, Recovered, Warning, Error };

// Messages of the media layer and its users, each tagged with the module that raised it.
void logNotice(const std::string& module, const std::string& message);
void logRecovered(const std::string& module, const std::string& message);
void logWarning(const std::string& module, const std::string& message);
void logError(const std::string& module, const std::string& message);

using LogSink = std::function<void(LogLevel, const std::string& module, const std::string& message)>;

// Replaces where messages go; an empty sink restores the console (stderr).
void setLogSink(LogSink sink);

// Also shown every message, wherever it then goes (the status shown on screen watches the log this
// way); called on the thread that logs. nullptr: nobody.
void setLogWatcher(LogSink watcher);

// Collects every message while it lives, for tests that check what was reported.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "module: message" per entry, in order.
  const std::vector<std::string>& lines() const { return lines_; }
  std::vector<std::string> errors() const;
  bool contains(const std::string& fragment) const;

 private:
  struct Entry {
    LogLevel level;
    std::string text;
  };
  std::vector<Entry> entries_;
  std::vector<std::string> lines_;
};

}  // namespace platform
