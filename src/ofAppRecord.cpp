// Recording what is played, and putting the instrument into a recorded state and playing its events.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Strings.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Graphics.h"
#include "src/InstrumentSizes.h"
#include "src/RecordedState.h"
#include "src/ofApp.h"
#include "ui/VxButton.h"
#include "ui/VxToggle.h"

namespace {

// Left of the title is taken; right of it, above the panel's first rule, nothing is drawn.
constexpr float kMarkX = 1176.0f, kMarkY = 50.0f;

}  // namespace

void ofApp::keyPressed(int key) {
  if (key == 'r' || key == 'R') toggleRecording();
  if (key == 's' || key == 'S') saveSession();
}

void ofApp::startSession() {
  std::optional<PerformanceState> state = session.take(frameSeconds);
  if (!state) return;
  // Handed over before the state is applied, while presetTable still holds what it held until now.
  if (state->presetsGiven) session.keepFilePresets(presetTable);
  applyPerformanceState(*state);
}

void ofApp::saveSession() {
  std::string error;
  const std::string path = writeSessionFile(recordingsRoot.empty() ? recordingsFolder() : recordingsRoot,
                                            performanceState(), std::time(nullptr), error);
  // An empty path is the sign of failure; the reason is then in error.
  if (path.empty()) {
    platform::logError("ofApp", "session not saved: " + error);
    return;
  }
  std::cout << "session saved to " << path << std::endl;
}

void ofApp::toggleRecording() {
  if (recorder.recording()) {
    stopRecording();
  } else {
    startRecording();
  }
}

// Sets up in a fixed order: folder, free name, recorder, then the taps that feed it. A failure on
// the way returns false with no tap attached. When a recording is already running it goes on and
// the answer is true.
bool ofApp::startRecording() {
  if (recorder.recording()) return true;
  namespace fs = boost::filesystem;
  const std::string folder = recordingsRoot.empty() ? recordingsFolder() : recordingsRoot;
  boost::system::error_code failed;
  fs::create_directories(folder, failed);
  if (failed) {
    platform::logError(
        "ofApp", "recording not started: could not make the folder \"" + folder + "\": " + failed.message());
    return false;
  }
  // Two recordings started within a second keep apart.
  const std::string stamp = recordingName(std::time(nullptr));
  std::string base = folder + "/" + stamp;
  // A name is free when none of the three files exists, so the set shares one base. The second
  // recording of the same second gets -2, the next -3.
  for (int n = 2; fs::exists(base + ".wav") || fs::exists(base + ".mid") || fs::exists(base + ".performance");
       ++n) {
    base = folder + "/" + stamp + "-" + std::to_string(n);
  }
  platform::SoundSystem& sound = platform::SoundSystem::instance();
  // Without a sound device, or when it reports no rate, the recording is made at 48000 Hz.
  const unsigned rate =
      sound.hasDevice() && sound.backend().sampleRate() > 0 ? sound.backend().sampleRate() : 48000u;
  PerformanceState state = performanceState();
  // The sound is kept from now, between frames as the key came: the MIDI file starts with it.
  state.startSeconds = std::max(frameSeconds, platform::clock().nowSeconds());
  if (!recorder.start({base + ".wav", base + ".mid", base + ".performance"}, state, rate)) {
    platform::logError("ofApp", "recording not started: " + recorder.error());
    return false;
  }
  // Both taps call into the recorder through this, so they must be removed by detachRecorder
  // before the recorder stops.
  sound.setBlockTap(
      [this](const float* stereo, std::size_t frames, unsigned) { recorder.audio(stereo, frames); });
  // Messages are stamped with the time of the frame, so those sent within one frame share a time.
  midiOut.setSendTap([this](const std::vector<unsigned char>& bytes) { recorder.midi(bytes, frameSeconds); });
  std::cout << "recording to " << base << ".wav, .mid and .performance" << std::endl;
  return true;
}

void ofApp::detachRecorder() {
  // After these no block or message comes in any more.
  if (platform::SoundSystem* sound = platform::SoundSystem::existing()) sound->setBlockTap(nullptr);
  midiOut.setSendTap(nullptr);
}

void ofApp::stopRecording() {
  if (!recorder.recording()) return;
  // Detached first, so that no sound block or message arrives while the recorder is finishing its
  // files.
  detachRecorder();
  // The later of the two times, so the end does not fall before the current frame.
  const double end = std::max(frameSeconds, platform::clock().nowSeconds());
  if (!recorder.stop(end)) {
    platform::logError("ofApp", "recording stopped: " + recorder.error());
    return;
  }
  const std::string& performance = recorder.files().performance;
  char length[32];
  std::snprintf(length, sizeof length, "%.1f", end - recorder.startSeconds());
  std::cout << "recording finished: " << performance.substr(0, performance.rfind('.')) << " (" << length
            << " s)" << std::endl;
}

void ofApp::recordFrame() {
  // Returns when nothing is being recorded or the frame was taken; what follows is the failure
  // case.
  if (!recorder.recording() || recorder.frame(frameSeconds, scanX, scanY, scanModeName())) return;
  // The first failure ends the recording; the instrument plays on.
  detachRecorder();
  platform::logError("ofApp", "recording stopped: " + recorder.error());
}

void ofApp::drawRecordingMark() {
  // The start is read from the clock and can lie after the time of the current frame, hence the
  // floor at zero. 75 seconds read REC 1:15.
  const int seconds = static_cast<int>(std::max(0.0, frameSeconds - recorder.startSeconds()));
  char text[32];
  std::snprintf(text, sizeof text, "REC %d:%02d", seconds / 60, seconds % 60);
  platform::setColor(220, 30, 30, 255);
  platform::drawCircle(kMarkX - 9.0f, kMarkY - 4.0f, 4.0f);
  fontMedium.drawString(text, kMarkX, kMarkY);
}

// The mode flags decide first, then the toggles, which are null until the panel is built. The
// sweep's own state settles what is left.
std::string ofApp::scanModeName() const {
  if (gridMode) return "grid";
  if (mouseMode) return "pointer";
  if (bounceToggle && bounceToggle->getValue()) return "bounce";
  if (verticalToggle && verticalToggle->getValue()) return "vertical";
  if (horizontalToggle && horizontalToggle->getValue()) return "horizontal";
  return sweep.bouncing ? "bounce" : "horizontal";
}

PerformanceEvent ofApp::controlEvent(const std::string& name, bool value) const {
  PerformanceEvent e;
  e.kind = PerformanceEvent::Kind::Control;
  e.name = name;
  // The cast is needed because controlledValue is not const; the value is only read here. A
  // control bound to a float records that number, any other 1 or 0.
  const float* bound = const_cast<ofApp*>(this)->controlledValue(name);
  e.value = bound ? *bound : (value ? 1.0f : 0.0f);
  return e;
}

PerformanceState ofApp::performanceState() const {
  PerformanceState s;
  // Capturing and applying walk the same table, so a field added to recordedFields takes part in
  // both.
  for (const RecordedField& field : recordedFields()) field.capture(*this, s);
  return s;
}

void ofApp::applyPerformanceState(const PerformanceState& s) {
  for (const RecordedField& field : recordedFields()) {
    // A field without an apply function is captured but not restored.
    if (field.apply) field.apply(*this, s);
  }
  updateActiveOctaves();
  // Banks that play now are loaded now; the sound of the colour comes in as after an octave change.
  if (!s.loading) {
    for (int b = 0; b < kOctaveBanks; ++b) {
      // Bank 0 is loaded even when it is switched off.
      if (octaveStates[b] == 1 || b == 0) {
        loadOctaveBank(b);
        octavesDecoding[b] = true;
      }
    }
  }
}

void ofApp::resumeSounds(const PerformanceState& s) {
  if (!s.soundsGiven || !soundReady) return;
  for (const PerformanceState::Playing& p : s.playing) {
    // The player number comes from the state and may not fit the players there are; such an entry
    // is skipped.
    if (p.player < 0 || static_cast<std::size_t>(p.player) >= soundPlayers.size()) continue;
    platform::SoundPlayer& player = soundPlayers[static_cast<std::size_t>(p.player)];
    player.setVolume(p.volume);
    player.setPan(p.pan);
    // Started after volume and pan are set, so the sound comes in at its recorded level and place.
    player.playFrom(p.position);
  }
}

bool ofApp::replayEvent(const PerformanceEvent& e, std::string& error) {
  switch (e.kind) {
    case PerformanceEvent::Kind::Move:
      mouseMoved(e.x, e.y);
      return true;
    case PerformanceEvent::Kind::Press:
      // Only what a press does to the sweep: a replay opens no links.
      sweep.mousePressedy(e.x, e.y, 1);
      return true;
    case PerformanceEvent::Kind::Drag:
      mouseDragged(e.x, e.y, 0);
      return true;
    // Controls are handled below the switch, since they need the widget and can fail.
    case PerformanceEvent::Kind::Control:
      break;
  }
  VxWidget* widget = gui ? gui->getWidget(e.name) : nullptr;
  if (!widget) {
    error = "line " + std::to_string(e.line) + ": expected the name of a control of the panel, found \"" +
            platform::printableText(e.name) + "\"";
    return false;
  }
  // The value goes in before the event is raised, because the handler reads it from the bound
  // float or the button. For a button, anything but 0 means on.
  if (float* bound = controlledValue(e.name)) {
    *bound = e.value;
  } else if (auto* button = dynamic_cast<VxButton*>(widget)) {
    button->setValue(e.value != 0.0f);
  }
  widget->triggerSelf();
  return true;
}
