/*
 * Decides in kiosk mode which presses reach the panel, and puts the panel back after a time
 * without input. Listeners that run first merely note that input came; frame turns the note into a
 * time and decides on the reset. The state to return to is taken in started, so frame does nothing
 * before that. Without kiosk mode no gate or listener is set up.
 */
#include "src/app/Installation.h"

#include <algorithm>

#include "platform/core/Events.h"
#include "platform/core/Log.h"
#include "src/app/ofApp.h"
#include "ui/VxSuperCanvas.h"
#include "ui/VxToggleMatrix.h"

namespace {
// Ahead of the application and the panel, so that every input counts, also one they ignore.
constexpr int kPriorityInstallation = platform::kPriorityApp - 1;
}  // namespace

// listeners_ keeps ids without their events, so each id is tried on all five. An event added in
// open needs its own remove here.
Installation::~Installation() {
  platform::CoreEvents& e = platform::events();
  for (platform::ListenerId id : listeners_) {
    e.mouseMoved.remove(id), e.mouseDragged.remove(id), e.mousePressed.remove(id);
    e.mouseReleased.remove(id), e.keyPressed.remove(id);
  }
}

void Installation::configure(const CommandLine& options) {
  kiosk_ = options.kiosk;
  allowed_ = options.kioskAllow;
  resetSeconds_ = options.kioskResetSeconds;
}

void Installation::open() {
  if (!kiosk_) return;
  if (app_.gui) {
    app_.gui->setPressGate([this](float x, float y) { return opensAt(x, y); });
    for (const std::string& name : allowed_) {
      // A matrix is recognised by its cell at 0, 0. A name that matches nothing is warned about
      // and otherwise left alone.
      if (!app_.gui->getWidget(name) && !app_.gui->getWidget(VxToggleMatrix::cellName(name, 0, 0)))
        platform::logWarning("kiosk",
                             "--kiosk-allow \"" + name + "\": the panel has no control of that name");
    }
  }
  platform::CoreEvents& e = platform::events();
  auto seen = [this](platform::MouseEventArgs&) { inputSeen_ = true; };
  listeners_ = {
      e.mouseMoved.add(seen, kPriorityInstallation), e.mouseDragged.add(seen, kPriorityInstallation),
      e.mousePressed.add(seen, kPriorityInstallation), e.mouseReleased.add(seen, kPriorityInstallation),
      e.keyPressed.add([this](platform::KeyEventArgs&) { inputSeen_ = true; }, kPriorityInstallation)};
}

// Input from the loading phase is forgotten here, so it cannot bring on a reset.
void Installation::started(double seconds) {
  if (!kiosk_) return;
  started_ = true;
  start_ = app_.performanceState();
  lastInput_ = seconds;
  touched_ = false;
  inputSeen_ = false;
}

void Installation::frame(double seconds) {
  if (!started_) return;
  if (inputSeen_) {
    inputSeen_ = false;
    touched_ = true;
    lastInput_ = seconds;
  }
  // With a limit of 60 and input last noted at 100, the first frame at 160 or later resets.
  // Clearing touched_ then keeps the following frames from resetting again until new input comes.
  if (resetSeconds_ > 0.0 && touched_ && seconds - lastInput_ >= resetSeconds_) {
    reset();
    touched_ = false;
  }
}

bool Installation::opens(const std::string& control) const {
  if (!kiosk_) return true;
  // A name with a parenthesis is taken as a cell's, open under its own name or its matrix's; other
  // names must match exactly.
  const std::string matrix =
      control.find('(') != std::string::npos ? VxToggleMatrix::cellOf(control).matrix : "";
  return std::any_of(allowed_.begin(), allowed_.end(),
                     [&](const std::string& a) { return a == control || (!matrix.empty() && a == matrix); });
}

// Widgets can overlap, so one open widget under the point is enough. A press is stopped when it
// meets visible widgets and none of them is open.
bool Installation::opensAt(float x, float y) const {
  if (!kiosk_ || !app_.gui) return true;
  bool onWidget = false;
  for (VxWidget* widget : app_.gui->getWidgets()) {
    const VxRectangle* rect = widget->getRect();
    if (!widget->isVisible() || !rect || !rect->inside(x, y)) continue;
    const std::string& name = widget->getName();
    // Visitors play the grid in GRID mode, as they play the painting.
    if (app_.gridMode && name.rfind("GRID-MATRIX", 0) == 0) return true;
    if (opens(name)) return true;
    onWidget = true;
  }
  return !onWidget;
}

void Installation::reset() {
  // The panel's part of the state the run started in; the scan point and the colour go on as they are.
  PerformanceState s = app_.performanceState();
  // What is not copied from start_ keeps its current value, so a new panel field in
  // PerformanceState must be added here to be reset.
  s.octaves = start_.octaves;
  s.presetsGiven = start_.presetsGiven;
  s.presets = start_.presets;
  s.mode = start_.mode;
  s.audio = start_.audio;
  s.midi = start_.midi;
  s.saturation = start_.saturation;
  s.pan = start_.pan;
  s.drag = start_.drag;
  s.iconSize = start_.iconSize;
  s.dragAmount = start_.dragAmount;
  s.speed = start_.speed;
  s.gridColumn = start_.gridColumn;
  s.gridRow = start_.gridRow;
  s.soundsGiven = false;
  app_.applyPerformanceState(s);
}
