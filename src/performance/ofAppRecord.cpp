// The keys that record, and putting the instrument into a recorded state and playing its events.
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
#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/performance/RecordedState.h"
#include "ui/VxButton.h"
#include "ui/VxNumberDialer.h"
#include "ui/VxRotarySlider.h"
#include "ui/VxToggle.h"

// Each stage may use up the key and end the handling, so R and S act only when neither the help
// nor the controllers took it.
void ofApp::keyPressed(int key) {
  if (!stage.programKeysOpen()) return;
  if (help.keyPressed(key)) return;
  if (controllers.keyPressed(key)) return;
  if (key == 'r' || key == 'R') recording.toggle();
  if (key == 's' || key == 'S') recording.saveSession();
}

void ofApp::startSession() {
  std::optional<PerformanceState> state = session.take(frameSeconds);
  if (!state) return;
  // Has to come before the state is applied, while `presetTable` still holds the presets from the
  // file.
  if (state->presetsGiven) session.keepFilePresets(presetTable);
  applyPerformanceState(*state);
}

// The order decides when several modes are on: grid beats pointer, and pointer beats the toggles.
// A toggle that does not exist counts as off, and with none on the sweep's own direction decides.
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
  // A control bound to a number records that number and ignores `value`; others record 1 or 0. The
  // cast is needed because controlledValue() is not const, but the result is only read here.
  const float* bound = const_cast<ofApp*>(this)->controlledValue(name);
  e.value = bound ? *bound : (value ? 1.0f : 0.0f);
  return e;
}

PerformanceState ofApp::performanceState() const {
  PerformanceState s;
  for (const RecordedField& field : recordedFields()) field.capture(*this, s);
  return s;
}

void ofApp::applyPerformanceState(const PerformanceState& s) {
  for (const RecordedField& field : recordedFields()) {
    // A field may have no apply function; it is then captured but not put back.
    if (field.apply) field.apply(*this, s);
  }
  updateActiveOctaves();
  // Banks that play now are loaded now; the sound of the colour comes in as after an octave change.
  if (!s.loading) {
    for (int b = 0; b < kOctaveBanks; ++b) {
      // Bank 0 is loaded whatever its state; the others only when their state is 1.
      if (octaveStates[b] == 1 || b == 0) {
        loadOctaveBank(b);
        octavesDecoding[b] = true;
      }
    }
  }
}

void ofApp::resumeSounds(const PerformanceState& s) {
  // Session::take() clears `soundsGiven`, so a state that came through it resumes nothing here.
  if (!s.soundsGiven || !soundReady) return;
  for (const PerformanceState::Playing& p : s.playing) {
    // An entry for a player that does not exist is skipped, and the rest still play.
    if (p.player < 0 || static_cast<std::size_t>(p.player) >= soundPlayers.size()) continue;
    platform::SoundPlayer& player = soundPlayers[static_cast<std::size_t>(p.player)];
    // Volume and pan are set first, so the sound does not begin with the player's earlier
    // settings.
    player.setVolume(p.volume);
    player.setPan(p.pan);
    player.playFrom(p.position);
  }
}

// Pointer events always succeed. A control event fails only when the panel has no such widget, and
// only then is `error` written.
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
  // The counterpart of controlEvent(): a bound number is written directly, and only an unbound
  // button takes the value as on or off. On a knob ranging from 0 to 1, a recorded 1.7 becomes 1.
  if (float* bound = controlledValue(e.name)) {
    // Held to the control's range, as a knob or dialer holds what the pointer gives it.
    float value = e.value;
    if (auto* knob = dynamic_cast<VxRotarySlider*>(widget))
      value = std::clamp(value, knob->minimum, knob->maximum);
    if (auto* dialer = dynamic_cast<VxNumberDialer*>(widget))
      value = std::clamp(value, dialer->minimum, dialer->maximum);
    *bound = value;
  } else if (auto* button = dynamic_cast<VxButton*>(widget)) {
    button->setValue(e.value != 0.0f);
  }
  // Comes after the value is set, so whatever reacts to the widget finds the new value.
  widget->triggerSelf();
  return true;
}
