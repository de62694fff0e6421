// Recording what is played, and putting the instrument into a recorded state and playing its events.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Strings.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Graphics.h"
#include "src/InstrumentSizes.h"
#include "src/ofApp.h"
#include "ui/VxButton.h"
#include "ui/VxToggle.h"
#include "ui/VxToggleMatrix.h"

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
  if (state->presetsGiven) session.keepFilePresets(presetTable);
  applyPerformanceState(*state);
}

void ofApp::saveSession() {
  std::string error;
  const std::string path = writeSessionFile(recordingsRoot.empty() ? recordingsFolder() : recordingsRoot,
                                            performanceState(), std::time(nullptr), error);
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
  for (int n = 2; fs::exists(base + ".wav") || fs::exists(base + ".mid") || fs::exists(base + ".performance");
       ++n) {
    base = folder + "/" + stamp + "-" + std::to_string(n);
  }
  platform::SoundSystem& sound = platform::SoundSystem::instance();
  const unsigned rate =
      sound.hasDevice() && sound.backend().sampleRate() > 0 ? sound.backend().sampleRate() : 48000u;
  PerformanceState state = performanceState();
  // The sound is kept from now, between frames as the key came: the MIDI file starts with it.
  state.startSeconds = std::max(frameSeconds, platform::clock().nowSeconds());
  if (!recorder.start({base + ".wav", base + ".mid", base + ".performance"}, state, rate)) {
    platform::logError("ofApp", "recording not started: " + recorder.error());
    return false;
  }
  sound.setBlockTap(
      [this](const float* stereo, std::size_t frames, unsigned) { recorder.audio(stereo, frames); });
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
  detachRecorder();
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
  if (!recorder.recording() || recorder.frame(frameSeconds, scanX, scanY, scanModeName())) return;
  // The first failure ends the recording; the instrument plays on.
  detachRecorder();
  platform::logError("ofApp", "recording stopped: " + recorder.error());
}

void ofApp::drawRecordingMark() {
  const int seconds = static_cast<int>(std::max(0.0, frameSeconds - recorder.startSeconds()));
  char text[32];
  std::snprintf(text, sizeof text, "REC %d:%02d", seconds / 60, seconds % 60);
  platform::setColor(220, 30, 30, 255);
  platform::drawCircle(kMarkX - 9.0f, kMarkY - 4.0f, 4.0f);
  fontMedium.drawString(text, kMarkX, kMarkY);
}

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
  const float* bound = const_cast<ofApp*>(this)->controlledValue(name);
  e.value = bound ? *bound : (value ? 1.0f : 0.0f);
  return e;
}

PerformanceState ofApp::performanceState() const {
  PerformanceState s;
  s.startSeconds = frameSeconds;
  s.loading = loading;
  for (int b = 0; b < kOctaveBanks && b < static_cast<int>(octaveStates.size()); ++b)
    s.octaves[b] = octaveStates[b];
  s.presetsGiven = true;
  for (int p = 0; p < kPresetCount && p < static_cast<int>(presetTable.size()); ++p) {
    for (int b = 0; b < kOctaveBanks && b < static_cast<int>(presetTable[p].size()); ++b)
      s.presets[p][b] = presetTable[p][b];
  }
  s.mode = scanModeName();
  s.audio = audioOnToggle ? audioOnToggle->getValue() : soundReady;
  s.midi = midiOutOn;
  s.saturation = saturationOut;
  s.pan = panOut;
  s.drag = dragOn;
  s.iconSize = turntableSize;
  s.dragAmount = dragAmount;
  s.speed = speed;
  for (int c = 0; c < kGridCells; ++c) {
    if (gridCells[c] != 0) s.gridColumn = c / kGridSide, s.gridRow = c % kGridSide;
  }
  if (const VxToggleMatrix::Cell cell = VxToggleMatrix::cellOf(lastGridCellName);
      cell.matrix == "GRID-MATRIX") {
    s.gridColumn = std::clamp(cell.column, 0, kGridSide - 1);
    s.gridRow = std::clamp(cell.row, 0, kGridSide - 1);
  }
  s.sweepGiven = true;
  s.sweepPhase = sweep.phase;
  s.sweepStep = sweep.phaseStep;
  s.bouncing = sweep.bouncing;
  s.bounceX = sweep.bounceX, s.bounceY = sweep.bounceY;
  s.velocityX = sweep.velocityX, s.velocityY = sweep.velocityY;
  s.lastDragX = sweep.lastDragX, s.lastDragY = sweep.lastDragY;
  s.scanGiven = true;
  s.scanX = scanX, s.scanY = scanY, s.lastSampleX = lastSampleX, s.lastSampleY = lastSampleY;
  s.lastPointerY = lastPointerY;
  s.colourGiven = true;
  s.hue = hue, s.saturationValue = saturation, s.brightness = brightness;
  s.note = midiNote, s.previousNote = previousMidiNote, s.notePending = noteTrigger;
  s.triggerHue = lastTriggerHue, s.triggerSaturation = lastTriggerSaturation;
  s.gridFadePending = gridFadePending;
  s.gridFadeStart = gridFade.startTime;
  s.gridFadeRising = gridFade.fadingIn;
  s.heldMidi = midiHeld;
  s.painting = playerPicture;
  s.soundsFolder = playerSoundsFolder;
  s.soundsGiven = true;
  s.colourIndex = colourIndex;
  s.previousColourIndex = previousColourIndex;
  for (int n = 0; n < static_cast<int>(soundPlayers.size()) && n < kBankPlayers; ++n) {
    const platform::SoundPlayer& player = soundPlayers[static_cast<std::size_t>(n)];
    if (player.isPlaying()) s.playing.push_back({n, player.getVolume(), player.getPan()});
  }
  s.crossfading = crossfadeRunning;
  s.crossfadeStart = crossfade.startTime;
  s.targetVolume = targetVolume;
  s.previousTargetVolume = previousTargetVolume;
  s.incomingTargetVolume = incomingTargetVolume;
  s.outgoingSounds = outgoingSounds;
  return s;
}

void ofApp::applyPerformanceState(const PerformanceState& s) {
  frameSeconds = s.startSeconds;
  elapsedMillis =
      s.startSeconds <= 0.0 ? 0.0 : static_cast<double>(static_cast<std::uint64_t>(s.startSeconds * 1000.0));
  auto setToggle = [this](const std::string& name, bool on) {
    if (auto* t = dynamic_cast<VxToggle*>(gui ? gui->getWidget(name) : nullptr)) t->setValue(on);
  };

  if (loading != s.loading && gui) gui->toggleVisible();
  loading = s.loading;
  octaveStates.assign(s.octaves.begin(), s.octaves.end());
  for (int b = 0; b < kOctaveBanks; ++b)
    setToggle(VxToggleMatrix::cellName("OCTAVES", b, 0), s.octaves[b] != 0);
  if (s.presetsGiven) {
    presetTable.assign(kPresetCount, std::vector<int>(kOctaveBanks, 0));
    for (int p = 0; p < kPresetCount; ++p) presetTable[p].assign(s.presets[p].begin(), s.presets[p].end());
  }

  mouseMode = s.mode == "pointer";
  gridMode = s.mode == "grid";
  setToggle("MOUSE", mouseMode);
  setToggle("GRID", gridMode);
  setToggle("BOUNCE", s.mode == "bounce");
  setToggle("VERTICAL", s.mode == "vertical");
  setToggle("HORIZONTAL", s.mode == "horizontal");
  if (s.mode == "vertical") sweep.verticalMode();
  if (s.mode == "horizontal") sweep.horizontalMode();
  if (s.mode == "bounce") sweep.bounceMode();

  soundReady = s.audio && !s.loading;
  setToggle("AUDIO ON", s.audio);
  midiOutOn = s.midi;
  setToggle("MIDI OUT", s.midi);
  saturationOut = s.saturation;
  setToggle("SATURATION OUT", s.saturation);
  panOut = s.pan;
  setToggle("PAN OUT", s.pan);
  dragOn = s.drag;
  setToggle("DRAG ON", s.drag);
  turntableSize = s.iconSize;
  dragAmount = s.dragAmount;
  speed = s.speed;
  sweep.setSpeed(platform::mapLinear(speed, 0.0f, 1.0f, 0.0f, kSweepStepAtFullSpeed, false));

  setToggle(lastGridCellName, false);
  lastGridCellName = VxToggleMatrix::cellName("GRID-MATRIX", s.gridColumn, s.gridRow);
  gridCells.assign(kGridCells, 0);
  if (gridMode) {
    gridCells[s.gridColumn * kGridSide + s.gridRow] = 1;
    setToggle(lastGridCellName, true);
  }
  gridFadePending = s.gridFadePending;
  if (s.gridFadePending) {
    gridFade.setDurations(kGridResendSeconds, kGridResendSeconds);
    gridFade.startTime = s.gridFadeStart;
    gridFade.fadingIn = s.gridFadeRising;
  }

  if (s.sweepGiven) {
    sweep.phase = s.sweepPhase;
    sweep.phaseStep = s.sweepStep;
  }
  sweep.bouncing = s.bouncing;
  sweep.bounceX = s.bounceX, sweep.bounceY = s.bounceY;
  sweep.velocityX = s.velocityX, sweep.velocityY = s.velocityY;
  sweep.lastDragX = s.lastDragX, sweep.lastDragY = s.lastDragY;

  if (s.scanGiven) {
    scanX = s.scanX, scanY = s.scanY;
    lastSampleX = s.lastSampleX, lastSampleY = s.lastSampleY;
    lastPointerY = s.lastPointerY;
  }
  if (s.colourGiven) hue = s.hue, saturation = s.saturationValue, brightness = s.brightness;
  midiNote = s.note, previousMidiNote = s.previousNote, noteTrigger = s.notePending;
  lastTriggerHue = s.triggerHue, lastTriggerSaturation = s.triggerSaturation;
  midiHeld = s.heldMidi;
  updateActiveOctaves();

  // Banks that play now are loaded now; the sound of the colour comes in as after an octave change.
  if (!s.loading) {
    for (int b = 0; b < kOctaveBanks; ++b) {
      if (octaveStates[b] == 1 || b == 0) {
        loadOctaveBank(b);
        octavesDecoding[b] = true;
      }
    }
  }
  if (!s.soundsGiven) {
    forceSoundSwitch = true;
    return;
  }
  // What sounded goes on as it was (resumeSounds, once decoded): no switch, no new pan.
  forceSoundSwitch = false;
  colourIndex = s.colourIndex;
  previousColourIndex = s.previousColourIndex;
  targetVolume = s.targetVolume;
  previousTargetVolume = s.previousTargetVolume;
  incomingTargetVolume = s.incomingTargetVolume;
  crossfadeRunning = s.crossfading;
  outgoingSounds = s.outgoingSounds;
  if (s.crossfading) {
    crossfade.startTime = s.crossfadeStart;
    crossfade.fadingIn = true;
  }
}

void ofApp::resumeSounds(const PerformanceState& s) {
  if (!s.soundsGiven || !soundReady) return;
  for (const PerformanceState::Playing& p : s.playing) {
    if (p.player < 0 || static_cast<std::size_t>(p.player) >= soundPlayers.size()) continue;
    platform::SoundPlayer& player = soundPlayers[static_cast<std::size_t>(p.player)];
    player.setVolume(p.volume);
    player.setPan(p.pan);
    player.play();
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
    case PerformanceEvent::Kind::Control:
      break;
  }
  VxWidget* widget = gui ? gui->getWidget(e.name) : nullptr;
  if (!widget) {
    error = "line " + std::to_string(e.line) + ": expected the name of a control of the panel, found \"" +
            platform::printableText(e.name) + "\"";
    return false;
  }
  if (float* bound = controlledValue(e.name)) {
    *bound = e.value;
  } else if (auto* button = dynamic_cast<VxButton*>(widget)) {
    button->setValue(e.value != 0.0f);
  }
  widget->triggerSelf();
  return true;
}
