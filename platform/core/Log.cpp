#include "platform/core/Log.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/PlatformState.h"
#include "platform/core/Strings.h"

namespace platform {
namespace {

LogSink& sink() {
  return state().logSink;
}

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Notice:
    case LogLevel::Recovered:
      return "notice";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "error";
}

void emit(LogLevel level, const std::string& rawModule, const std::string& rawMessage) {
  // Names from files (a sound called "\x1b[2J...\nFAKE-LINE") reach the log in many messages; every
  // line is escaped here, once for all, so that none can rewrite the terminal or forge a line.
  const std::string module = printableText(rawModule), message = printableText(rawMessage);
  if (state().logWatcher) state().logWatcher(level, module, message);
  if (sink()) {
    sink()(level, module, message);
    return;
  }
  // Some entries are all module name (the presets loader's), with nothing after it.
  if (message.empty()) {
    std::fprintf(stderr, "[%s] %s\n", levelName(level), module.c_str());
  } else {
    std::fprintf(stderr, "[%s] %s: %s\n", levelName(level), module.c_str(), message.c_str());
  }
  std::fflush(stderr);
}

}  // namespace

void logNotice(const std::string& module, const std::string& message) {
  emit(LogLevel::Notice, module, message);
}
void logRecovered(const std::string& module, const std::string& message) {
  emit(LogLevel::Recovered, module, message);
}
void logWarning(const std::string& module, const std::string& message) {
  emit(LogLevel::Warning, module, message);
}
void logError(const std::string& module, const std::string& message) {
  emit(LogLevel::Error, module, message);
}

void setLogSink(LogSink s) {
  sink() = std::move(s);
}

void setLogWatcher(LogSink watcher) {
  state().logWatcher = std::move(watcher);
}

LogCapture::LogCapture() {
  setLogSink([this](LogLevel level, const std::string& module, const std::string& message) {
    std::string text = module + ": " + message;
    entries_.push_back({level, text});
    lines_.push_back(text);
  });
}

LogCapture::~LogCapture() {
  setLogSink(nullptr);
}

std::vector<std::string> LogCapture::errors() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) {
    if (e.level == LogLevel::Error) out.push_back(e.text);
  }
  return out;
}

bool LogCapture::contains(const std::string& fragment) const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

}  // namespace platform
