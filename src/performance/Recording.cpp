/*
 * Feeds one Recorder with a live performance and saves sessions on the side. A recording starts
 * from a snapshot of the instrument's state; after that, sound blocks and MIDI messages arrive
 * through two taps, while the application hands over its frames and events. The taps go in only
 * once the recorder has started, and come out before it is stopped. A session shares nothing with
 * this but the folder and the way the state is captured.
 */
#include "src/performance/Recording.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Strings.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Graphics.h"
#include "src/app/ofApp.h"
#include "src/performance/Session.h"

namespace {

// Left of the title is taken; right of it, above the panel's first rule, nothing is drawn.
constexpr float kMarkX = 1176.0f, kMarkY = 50.0f;

// A file's name (and what follows it), then its folder as the player knows it (the home folder as ~).
std::string where(const std::string& path, const std::string& after = "") {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path + after;
  std::string folder = path.substr(0, slash);
  const char* home = std::getenv("HOME");
  // The character after the prefix must end a folder name: with HOME as /home/u, /home/u/rec
  // becomes ~/rec, but /home/u2/rec stays whole.
  if (home && home[0] && folder.rfind(home, 0) == 0 &&
      (folder.size() == std::strlen(home) || folder[std::strlen(home)] == '/'))
    folder = "~" + folder.substr(std::strlen(home));
  return path.substr(slash + 1) + after + " in " + folder;
}

}  // namespace

std::string Recording::folder() const {
  return root.empty() ? recordingsFolder() : root;
}

void Recording::toggle() {
  if (active()) {
    stop();
  } else {
    start();
  }
}

bool Recording::start() {
  if (active()) return true;
  namespace fs = boost::filesystem;
  const std::string into = folder();
  boost::system::error_code failed;
  // With an error code passed in, a failure comes back as a value instead of an exception; a
  // folder that already exists is no failure.
  fs::create_directories(into, failed);
  if (failed) {
    platform::logError(
        "ofApp", "recording not started: could not make the folder \"" + into + "\": " + failed.message());
    return false;
  }
  // One unused base serves all three files, so they differ only in their extensions.
  const std::string base = unusedRecordingBase(into, std::time(nullptr), kRecordingExtensions);
  platform::SoundSystem& sound = platform::SoundSystem::instance();
  // Without a device, or with one that reports a rate of 0, the preferred rate is used instead.
  const unsigned rate = sound.hasDevice() && sound.backend().sampleRate() > 0
                            ? sound.backend().sampleRate()
                            : platform::SoundDevice::kPreferredRate;
  PerformanceState state = app_.performanceState();
  // The sound is kept from now, between frames as the key came: the MIDI file starts with it.
  state.startSeconds = std::max(app_.frameSeconds, platform::clock().nowSeconds());
  if (!recorder_.start(
          {base + kRecordingExtensions[0], base + kRecordingExtensions[1], base + kRecordingExtensions[2]},
          state, rate)) {
    platform::logError("ofApp", "recording not started: " + recorder_.error());
    return false;
  }
  // The limit checked in frame() holds for one recording, so the count starts again with each.
  cameraReadings_ = 0;
  app_.livePainting.recordingStarted();
  // Set after the recorder has started, so a failed start leaves no tap behind. Both taps hold
  // `this`: detach() has to run before this object goes away.
  sound.setBlockTap(
      [this](const float* stereo, std::size_t frames, unsigned rate, std::uint64_t changesTaken) {
        recorder_.audio(stereo, frames, rate, changesTaken);
      });
  // The frame time is read when a message is sent, not here, so messages sent within one frame
  // share its time.
  app_.midiOut.setSendTap(
      [this](const std::vector<unsigned char>& bytes) { recorder_.midi(bytes, app_.frameSeconds); });
  std::cout << "recording to " << platform::printableText(base) << kRecordingExtensions[0] << ", "
            << kRecordingExtensions[1] << " and " << kRecordingExtensions[2] << std::endl;
  return true;
}

// Both stop() and a failed write in frame() come through here. It cuts the recorder's input but
// does not close the recorder.
void Recording::detach() {
  // After these no block or message comes in any more.
  if (platform::SoundSystem* sound = platform::SoundSystem::existing()) sound->setBlockTap(nullptr);
  app_.midiOut.setSendTap(nullptr);
}

void Recording::stop() {
  if (!active()) return;
  detach();
  // The later of the two times, as in start(), so the end never falls before the current frame's
  // time.
  const double end = std::max(app_.frameSeconds, platform::clock().nowSeconds());
  if (!recorder_.stop(end)) {
    platform::logError("ofApp", "recording stopped: " + recorder_.error());
    return;
  }
  const std::string& performance = recorder_.files().performance;
  char length[32];
  std::snprintf(length, sizeof length, "%.1f", end - recorder_.startSeconds());
  std::cout << "recording finished: "
            << platform::printableText(performance.substr(0, performance.rfind('.'))) << " (" << length
            << " s)" << std::endl;
  // The extension is cut off and all three are named instead: /home/u/rec/x.performance reads
  // "x.wav, .mid and .performance in ~/rec".
  app_.confirm("recording finished (" + std::string(length) +
               " s): " + where(performance.substr(0, performance.rfind('.')), ".wav, .mid and .performance"));
}

void Recording::begin() {
  if (!fromStart) return;
  // Cleared before the attempt, so a start that fails is not tried again on each following frame.
  fromStart = false;
  start();
}

void Recording::frame() {
  if (!active()) return;
  const std::vector<CameraReading> camera = app_.livePainting.takeCameraReadings();
  cameraReadings_ += camera.size();
  // Checked before the recorder gets the frame, so the readings that pass the limit are not handed
  // over; a total exactly at the limit still is.
  if (cameraReadings_ > kPerformanceMostCameraReadings) {
    // Past this its performance could not be read again: what was kept up to here stays playable.
    stop();
    platform::logError("ofApp",
                       "recording stopped: what it kept of the camera's pictures is all a "
                       "performance can hold (" +
                           std::to_string(kPerformanceMostCameraReadings) + " readings)");
    return;
  }
  // What this frame asked of the mix: the performance keeps where in the WAV it was first heard.
  platform::SoundSystem* sound = platform::SoundSystem::existing();
  const std::uint64_t changes = sound ? sound->markChanges() : 0;
  if (recorder_.frame(app_.frameSeconds, app_.scanX, app_.scanY, app_.scanModeName(),
                      app_.livePainting.mediaNanos(), changes, camera))
    return;
  // The first failure ends the recording; the instrument plays on.
  detach();
  platform::logError("ofApp", "recording stopped: " + recorder_.error());
}

void Recording::event(const PerformanceEvent& event) {
  // Callers may pass events at any time; outside a recording they are dropped.
  if (active()) recorder_.event(event);
}

void Recording::draw() const {
  if (!active()) return;
  // start() may take a clock time later than the current frame's, which would make the difference
  // negative; it is held at 0 until the frames catch up.
  const int seconds = static_cast<int>(std::max(0.0, app_.frameSeconds - recorder_.startSeconds()));
  char text[32];
  // Minutes do not roll over into hours: 125.9 s shows as 2:05, and 3725 s as 62:05.
  std::snprintf(text, sizeof text, "REC %d:%02d", seconds / 60, seconds % 60);
  platform::setColor(220, 30, 30, 255);
  platform::drawCircle(kMarkX - 9.0f, kMarkY - 4.0f, 4.0f);
  app_.fontMedium.drawString(text, kMarkX, kMarkY);
}

void Recording::saveSession() const {
  std::string error;
  // Works whether or not a recording runs. An empty path is the sign of failure, with the reason
  // in `error`.
  const std::string path = writeSessionFile(folder(), app_.performanceState(), std::time(nullptr), error);
  if (path.empty()) {
    platform::logError("ofApp", "session not saved: " + error);
    return;
  }
  std::cout << "session saved to " << platform::printableText(path) << std::endl;
  app_.confirm("session saved: " + where(path));
}
