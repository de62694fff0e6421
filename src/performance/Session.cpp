/*
 * Keeps the opening state of a performance file until the instrument can take it, and writes the
 * current state as such a file. What is written is an ordinary performance without frames, so the
 * same reader serves sessions and recordings.
 */
#include "src/performance/Session.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/Strings.h"
#include "platform/files/BoundedFile.h"
#include "src/performance/Recorder.h"

bool Session::load(const std::string& path, std::string& error) {
  const std::string shown = platform::printableText(path);
  platform::BoundedFile file;
  if (!file.open(path, kPerformanceFile)) {
    error = "cannot read the session \"" + shown + "\": " + file.reason();
    return false;
  }
  Performance performance;
  if (!readPerformance(file, performance, error)) {
    error = shown + ": " + error;
    return false;
  }
  // Assigned only after a successful read, so a failed load leaves any earlier state in place.
  state_ = performance.state;
  return true;
}

std::optional<PerformanceState> Session::take(double nowSeconds) {
  std::optional<PerformanceState> s;
  // The swap empties `state_`, so pending() turns false and a second call returns nothing.
  s.swap(state_);
  if (!s) return s;
  s->startSeconds = nowSeconds;
  // With this false, ofApp::applyPerformanceState() loads the sound banks itself.
  s->loading = false;
  s->gridFadePending = false;
  s->soundsGiven = false;  // the colour's sounds start as after any change
  s->heldMidi = MidiHeld{};
  return s;
}

void Session::keepFilePresets(const PresetTable& table) {
  filePresets_ = table;
  kept_ = true;
}

std::string writeSessionFile(const std::string& folder, const PerformanceState& state, std::time_t when,
                             std::string& error) {
  namespace fs = boost::filesystem;
  boost::system::error_code failed;
  fs::create_directories(folder, failed);
  if (failed) {
    error = "could not make the folder \"" + folder + "\": " + failed.message();
    return "";
  }
  const std::string path = unusedRecordingBase(folder, when, kSessionExtensions) + kSessionExtensions[0];
  PerformanceWriter writer;
  // Closed at its own start time, which gives a performance of no length.
  if (!writer.open(path, state) || !writer.close(state.startSeconds)) {
    error = "could not write \"" + path + "\": " + writer.error();
    return "";
  }
  return path;
}
