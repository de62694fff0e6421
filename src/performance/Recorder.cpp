#include "src/performance/Recorder.h"

#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files/DataPath.h"

namespace {

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

// The value of XDG_MUSIC_DIR in the text of a user-dirs.dirs file: "$HOME/..." or an absolute path
// in double quotes. Empty when it is not there, not in that form, or the home folder itself (which
// the file uses for a folder the user switched off).
std::string musicFolderIn(const std::string& text, const std::string& home) {
  std::istringstream lines(text);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || trimmed(line.substr(0, eq)) != "XDG_MUSIC_DIR") continue;
    std::string value = trimmed(line.substr(eq + 1));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    std::string bareHome = home;
    while (bareHome.size() > 1 && bareHome.back() == '/') bareHome.pop_back();
    found = value == bareHome ? "" : value;  // the last assignment counts, as for the shell
  }
  return found;
}

std::string recordingsFolder(const std::string& home, const std::string& configHome) {
  const std::string config = !configHome.empty() && configHome[0] == '/' ? configHome : home + "/.config";
  // A missing or refused file (a FIFO, a device, larger than any such file) names no folder.
  std::string text, refused;
  platform::readBoundedFile(config + "/user-dirs.dirs", kUserDirsFile, text, refused);
  std::string music = musicFolderIn(text, home);
  if (music.empty()) music = home + "/Music";
  return music + "/Vireplex";
}

std::string recordingsFolder() {
  // The same home as the presets' when HOME is unset: the password file's.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return recordingsFolder(platform::userHomeFolder(), config ? config : "");
}

std::string recordingName(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S", &local);
  return name;
}

std::string unusedRecordingBase(const std::string& folder, std::time_t when,
                                const std::vector<std::string>& extensions) {
  const std::string stamp = recordingName(when);
  std::string base = folder + "/" + stamp;
  const auto taken = [&base, &extensions] {
    for (const std::string& extension : extensions)
      if (boost::filesystem::exists(base + extension)) return true;
    return false;
  };
  for (int n = 2; taken(); ++n) base = folder + "/" + stamp + "-" + std::to_string(n);
  return base;
}

Recorder::~Recorder() {
  if (recording_) stop(startSeconds_);
}

bool Recorder::start(const Files& files, const PerformanceState& state, unsigned sampleRate) {
  if (recording_) stop(startSeconds_);
  error_.clear();
  files_ = files;
  startSeconds_ = state.startSeconds;
  // What the mixer left in the ring before this recording is not part of it.
  writing_.resize(4096);
  while (audio_.read(writing_.data(), writing_.size()) > 0) {
  }
  for (TakenAt t; taken_.pop(t);) {
  }
  kept_ = 0;
  lastChanges_ = 0;
  bool ok = true;
  rate_.store(sampleRate);
  std::vector<std::string> made;  // what this start created, removed again if it fails
  if (!files.wav.empty()) {
    if (wav_.open(files.wav, sampleRate))
      made.push_back(files.wav);
    else
      ok = fail(files.wav, wav_.error());
  }
  if (ok && !files.midi.empty()) {
    if (midi_.open(files.midi))
      made.push_back(files.midi);
    else
      ok = fail(files.midi, midi_.error());
  }
  if (ok && !files.performance.empty()) {
    if (performance_.open(files.performance, state))
      made.push_back(files.performance);
    else
      ok = fail(files.performance, performance_.error());
  }
  if (!ok) {
    wav_.close();
    midi_.close();
    performance_.close(startSeconds_);
    // A recording that did not start leaves no empty files behind.
    for (const std::string& path : made) std::remove(path.c_str());
    return false;
  }
  recording_ = true;
  held_ = state.heldMidi;
  if (midi_.isOpen()) {
    for (const MidiHeld::Message& m : held_.resume()) midi_.add(0, m);
  }
  return true;
}

void Recorder::audio(const float* stereo, std::size_t frames, unsigned rate, std::uint64_t changesTaken) {
  if (changesTaken != lastChanges_) {
    lastChanges_ = changesTaken;
    // A full ring only leaves that frame's line without its sample.
    taken_.push({changesTaken, kept_});
  }
  auto keep = [this](const float* block, std::size_t count) {
    const std::size_t fit = std::min(count, audio_.room() / 2);
    audio_.write(block, 2 * fit);
    kept_ += fit;
    if (fit < count) lost_.fetch_add(count - fit);
  };
  const unsigned into = rate_.load();
  if (rate == 0 || into == 0 || rate == into) {
    resamplingFrom_ = 0;
    keep(stereo, frames);
    return;
  }
  if (rate != resamplingFrom_) {
    resamplingFrom_ = rate;
    nextPosition_ = 1.0;  // the first frame of the block comes out as it is
    lastFrame_ = {stereo[0], stereo[1]};
  }
  // Output frames fall every `step` input frames, each between the last frame taken (at 0) and
  // the next (at 1).
  const double step = static_cast<double>(rate) / into;
  std::size_t made = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const float left = stereo[2 * i], right = stereo[2 * i + 1];
    while (nextPosition_ <= 1.0) {
      const float t = static_cast<float>(nextPosition_);
      resampled_[2 * made] = lastFrame_[0] + (left - lastFrame_[0]) * t;
      resampled_[2 * made + 1] = lastFrame_[1] + (right - lastFrame_[1]) * t;
      if (++made == kResampleFrames) {
        keep(resampled_.data(), made);
        made = 0;
      }
      nextPosition_ += step;
    }
    nextPosition_ -= 1.0;
    lastFrame_ = {left, right};
  }
  keep(resampled_.data(), made);
}

namespace {

std::uint64_t millisBetween(double start, double seconds) {
  const double millis = std::round((seconds - start) * 1000.0);
  return millis > 0.0 ? static_cast<std::uint64_t>(millis) : 0;
}

}  // namespace

void Recorder::midi(const std::vector<unsigned char>& bytes, double seconds) {
  if (!recording_ || !midi_.isOpen()) return;
  held_.take(bytes);
  midi_.add(millisBetween(startSeconds_, seconds), bytes);
}

void Recorder::event(const PerformanceEvent& event) {
  if (recording_ && performance_.isOpen()) performance_.event(event);
}

bool Recorder::writeAudio() {
  // Whole frames only: the mixer writes them whole, and the chunk is even.
  writing_.resize(8192);
  bool ok = true;
  for (std::size_t n; (n = audio_.read(writing_.data(), writing_.size())) > 0;) {
    if (ok && wav_.isOpen() && !wav_.write(writing_.data(), n / 2)) ok = fail(files_.wav, wav_.error());
  }
  return ok;
}

bool Recorder::writeGathered() {
  bool ok = writeAudio();
  if (ok && midi_.isOpen() && !midi_.flush()) ok = fail(files_.midi, midi_.error());
  return ok;
}

void Recorder::takeMarks() {
  for (TakenAt t; taken_.pop(t);) performance_.changesHeard(t.changes, static_cast<std::int64_t>(t.frame));
}

bool Recorder::frame(double seconds, int scanX, int scanY, const std::string& mode, std::int64_t videoNanos,
                     std::uint64_t changes, const std::vector<CameraReading>& camera) {
  if (!recording_) return false;
  bool ok = writeGathered();
  takeMarks();
  if (ok && performance_.isOpen() &&
      !performance_.frame(seconds, scanX, scanY, mode, videoNanos, changes, camera))
    ok = fail(files_.performance, performance_.error());
  if (!ok) {
    const std::string reason = error_;
    stop(seconds);
    error_ = reason;
  }
  return ok;
}

bool Recorder::flush() {
  if (!recording_) return false;
  if (writeGathered()) return true;
  const std::string reason = error_;
  stop(startSeconds_);
  error_ = reason;
  return false;
}

bool Recorder::stop(double endSeconds) {
  if (!recording_) return error_.empty();
  recording_ = false;
  const std::uint64_t end = millisBetween(startSeconds_, endSeconds);
  if (midi_.isOpen()) {
    for (const MidiHeld::Message& m : held_.release()) midi_.add(end, m);
  }
  bool ok = writeGathered();
  takeMarks();
  const std::int64_t wavFrames = wav_.isOpen() ? static_cast<std::int64_t>(wav_.framesWritten()) : -1;
  wav_.close();
  if (midi_.isOpen() && !midi_.close(end) && ok) ok = fail(files_.midi, midi_.error());
  if (performance_.isOpen() && !performance_.close(endSeconds, wavFrames) && ok)
    ok = fail(files_.performance, performance_.error());
  return ok;
}

bool Recorder::fail(const std::string& path, const std::string& reason) {
  if (error_.empty()) error_ = "could not write \"" + path + "\": " + reason;
  return false;
}
