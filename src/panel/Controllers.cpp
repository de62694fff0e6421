#include "src/panel/Controllers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/core/Strings.h"
#include "platform/files/DataPath.h"
#include "platform/files/XmlSettings.h"
#include "platform/window/Graphics.h"
#include "platform/window/Window.h"
#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/panel/PanelNames.h"
#include "ui/VxButton.h"
#include "ui/VxLabel.h"
#include "ui/VxNumberDialer.h"
#include "ui/VxRotarySlider.h"
#include "ui/VxToggle.h"

namespace {

const char* const kModule = "controllers.xml";
constexpr int kControlChange = 0xB0, kNoteOn = 0x90, kProgramChange = 0xC0;

std::string describe(const ControllerBinding& b) {
  const char* what = b.source == ControllerBinding::Source::Note      ? "note "
                     : b.source == ControllerBinding::Source::Program ? "program "
                                                                      : "controller ";
  return what + std::to_string(b.number) + " on channel " + std::to_string(b.channel);
}

// The coarse controller of a 14-bit pair: n for n and n + 32 (n < 32).
int coarse(int controller) {
  return controller >= 32 && controller < 64 ? controller - 32 : controller;
}

}  // namespace

void Controllers::configure(bool openInput, std::vector<std::string> connectPatterns) {
  inputAsked_ = openInput;
  connectPatterns_ = std::move(connectPatterns);
}

void Controllers::open() {
  // Beside presets.xml, by the same rules: in the data folder when built, the user's folder installed.
  const std::string& presets = app_.files.presetsFile;
  const std::size_t slash = presets.find_last_of('/');
  if (!presets.empty())
    mapFile_ =
        (slash == std::string::npos ? std::string() : presets.substr(0, slash + 1)) + kControllersFileName;
  const bool mapKept = loadMap();
  if (inputAsked_ || mapKept) openInput();
  if (!connectPatterns_.empty())
    app_.midiOut.connectTo(connectPatterns_, {app_.midiOut.clientName(), app_.midiIn.clientName()});
}

bool Controllers::openInput() {
  if (app_.midiIn.isOpen()) return true;
  app_.midiIn.setArrivalSignal(&platform::wakeFrameLoop);
  return app_.midiIn.openVirtualPort("Vireplex MIDI In");  // a refusal is logged
}

bool Controllers::loadMap() {
  if (mapFile_.empty()) return false;
  const std::string file = platform::toDataPath(mapFile_);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  platform::XmlSettings xml;
  std::string reason;
  if (info.st_size > static_cast<off_t>(kControllersLargestBytes)) {
    reason = "it is larger than any mapping (" + std::to_string(kControllersLargestBytes) + " bytes)";
  } else if (!xml.loadFile(file, platform::FileKind{kControllersLargestBytes, "a controller map"})) {
    reason = xml.lastError();
  }
  if (!reason.empty()) {
    mapUnreadable_ = true;
    platform::logError(kModule, "did not load: " + reason + "; it is kept as \"" +
                                    platform::XmlSettings::unreadableCopyName(kControllersFileName) +
                                    "\" when a control is next learned");
    return true;
  }
  ControllerMapRead read;
  readControllerMap(xml, read);
  bindings_ = read.bindings;
  if (read.skipped > 0)
    platform::logWarning(kModule,
                         std::to_string(read.skipped) + " binding(s) could not be read and are left out");
  return true;
}

void Controllers::saveMap() {
  // An installation starts the same each time: what is learned there lasts the run.
  if (!app_.installation.writesPlayerFiles()) return;
  if (mapFile_.empty()) {
    platform::logWarning(kModule, "not saved: there is no folder to keep it in");
    return;
  }
  const std::string file = platform::followLinks(platform::toDataPath(mapFile_));
  if (mapUnreadable_) {
    if (!platform::XmlSettings::keepUnreadable(file, kModule)) return;
    mapUnreadable_ = false;
  }
  platform::XmlSettings xml;
  writeControllerMap(xml, bindings_);
  xml.saveFile(file);  // a failure is logged
}

bool Controllers::inputWaiting() const {
  return app_.midiIn.isOpen() && app_.midiIn.waiting();
}

void Controllers::frame() {
  app_.midiOut.service();
  app_.midiIn.service();
  if (!app_.midiIn.isOpen()) return;
  // At most a ring's worth a frame, the rest left for the next, so that a flood arriving as fast as
  // it is taken cannot hold the frame; of the program changes taken, only the last acts (each
  // recalls a preset, and only the last one would be heard).
  std::size_t taken = 0;
  while (taken < batch_.size() && app_.midiIn.poll(batch_[taken])) ++taken;
  if (app_.loading) return;  // until the panel shows, the player could not play it either
  std::size_t lastProgram = taken;
  for (std::size_t i = taken; i-- > 0;) {
    if (batch_[i].kind() == kProgramChange) {
      lastProgram = i;
      break;
    }
  }
  for (std::size_t i = 0; i < taken; ++i) {
    if (batch_[i].kind() == kProgramChange && i != lastProgram) continue;
    handle(batch_[i]);
  }
}

void Controllers::handle(const platform::MidiMessage& m) {
  const int kind = m.kind();
  const bool noteOn = kind == kNoteOn && m.data2() > 0;
  if (kind != kControlChange && !noteOn && kind != kProgramChange) return;
  if (learn_ == Learn::AwaitMessage || learn_ == Learn::AwaitScanX || learn_ == Learn::AwaitScanY) {
    learnFrom(m);
    return;
  }
  bool bound = false;
  for (const ControllerBinding& b : bindings_) {
    if (b.channel != m.channel()) continue;
    const bool scan = b.control == kScanX || b.control == kScanY;
    if (kind == kControlChange && scan && b.source == ControllerBinding::Source::Controller &&
        b.number < 32 && m.data1() == b.number + 32) {
      // The fine half of a 14-bit pair refines the coarse value last taken.
      const bool isX = b.control == kScanX;
      moveScan(isX, (scanMsb_[isX ? 0 : 1] << 7) | m.data2());
      bound = true;
      continue;
    }
    const ControllerBinding::Source source = kind == kControlChange ? ControllerBinding::Source::Controller
                                             : noteOn               ? ControllerBinding::Source::Note
                                                                    : ControllerBinding::Source::Program;
    if (b.source != source || b.number != m.data1()) continue;
    act(b, m);
    bound = true;
  }
  if (!bound && kind == kProgramChange && m.data1() < app_.presetCount) app_.recallPreset(m.data1());
}

void Controllers::act(const ControllerBinding& b, const platform::MidiMessage& m) {
  if (b.control == kScanX || b.control == kScanY) {
    if (b.source != ControllerBinding::Source::Controller) return;
    const bool isX = b.control == kScanX;
    scanMsb_[isX ? 0 : 1] = m.data2();
    moveScan(isX, m.data2() << 7);
    return;
  }
  VxWidget* widget = app_.gui ? app_.gui->getWidget(b.control) : nullptr;
  if (!widget) return;
  PerformanceEvent e;
  e.kind = PerformanceEvent::Kind::Control;
  e.name = b.control;
  if (app_.controlledValue(b.control)) {
    // Knobs and dialers follow a control change over their whole range.
    if (b.source != ControllerBinding::Source::Controller) return;
    float low = 0.0f, high = 1.0f;
    if (auto* knob = dynamic_cast<VxRotarySlider*>(widget)) {
      low = knob->minimum;
      high = knob->maximum;
    } else if (auto* dialer = dynamic_cast<VxNumberDialer*>(widget)) {
      low = dialer->minimum;
      high = dialer->maximum;
    }
    e.value = low + (high - low) * static_cast<float>(m.data2()) / 127.0f;
  } else if (auto* button = dynamic_cast<VxButton*>(widget)) {
    bool on = !button->getValue();  // a note or a program change toggles
    if (b.source == ControllerBinding::Source::Controller) {
      on = m.data2() >= 64;
      // One of a group (a mode, a grid cell, a preset cell) is left by choosing another, not by a
      // controller going down.
      const std::string matrix = VxToggleMatrix::cellOf(b.control).matrix;
      const bool oneOf = widget == app_.mouseToggle || widget == app_.gridToggle ||
                         widget == app_.bounceToggle || widget == app_.verticalToggle ||
                         widget == app_.horizontalToggle || matrix == kGridMatrix || matrix == kPresetsMatrix;
      if (!on && oneOf) return;
    }
    e.value = on ? 1.0f : 0.0f;
    // A push button (MIDI PANIC) is pressed and let go by a note, as by a click.
    if (b.source != ControllerBinding::Source::Controller && !dynamic_cast<VxToggle*>(widget)) {
      std::string error;
      e.value = 1.0f;
      app_.replayEvent(e, error);
      e.value = 0.0f;
    }
  } else {
    return;
  }
  std::string error;
  app_.replayEvent(e, error);
}

void Controllers::moveScan(bool isX, int value14) {
  if (!app_.mouseMode) return;
  if (!scanPointKnown_) {
    scanPoint_[0] = app_.scanX;
    scanPoint_[1] = app_.scanY;
    scanPointKnown_ = true;
  }
  const float share = static_cast<float>(std::clamp(value14, 0, 16383)) / 16383.0f;
  if (isX) {
    scanPoint_[0] = static_cast<int>(std::lround(share * static_cast<float>(app_.painting.getWidth())));
  } else {
    scanPoint_[1] = static_cast<int>(std::lround(share * static_cast<float>(app_.painting.getHeight())));
  }
  app_.mouseMoved(scanPoint_[0], scanPoint_[1]);
}

bool Controllers::keyPressed(int key) {
  if (key == 'l' || key == 'L') {
    if (learning()) {
      learn_ = Learn::Off;
    } else if (!app_.loading && openInput()) {
      learn_ = Learn::ChooseControl;
    }
    return true;
  }
  if (key == platform::input::kKeyEscape && learning()) {
    learn_ = Learn::Off;
    return true;
  }
  return false;
}

bool Controllers::pointerPressed(int x, int y) {
  if (learn_ != Learn::ChooseControl) return false;
  if (x >= 0 && x <= app_.painting.getWidth() && y >= 0 && y <= app_.painting.getHeight()) {
    learn_ = Learn::AwaitScanX;
    scanXController_ = -1;
    return true;
  }
  const std::string control = controlAt(x, y);
  if (control.empty()) return false;
  chosen_ = control;
  learn_ = Learn::AwaitMessage;
  if (app_.gui) app_.gui->ignoreNextPress();
  return true;
}

std::string Controllers::controlAt(int x, int y) const {
  if (!app_.gui) return {};
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  auto control = [&](VxWidget* widget) {
    return widget && (app_.controlledValue(widget->getName()) || dynamic_cast<VxButton*>(widget));
  };
  // The widget that embeds a label, whose label it is.
  auto owner = [&](VxWidget* label) -> VxWidget* {
    for (VxWidget* w : app_.gui->getWidgets()) {
      for (int i = 0; i < w->getEmbeddedWidgetsSize(); ++i)
        if (w->getEmbeddedWidget(i) == label) return w;
    }
    return nullptr;
  };
  // Anywhere on a control counts, as a player clicks it: a knob's centre as well as its ring, its
  // digits, its own label, and the caption that names a knob and its digits (NAME-L for NAME-RS).
  // What a widget covers exactly comes first, its padding after.
  for (const bool padded : {false, true}) {
    for (VxWidget* widget : app_.gui->getWidgets()) {
      if (!widget->isVisible()) continue;
      const VxRectangle* area = padded ? widget->getPaddingRect() : widget->getRect();
      if (!(area && area->inside(fx, fy)) && (padded || !widget->isHit(fx, fy))) continue;
      if (control(widget)) return widget->getName();
      if (widget->isEmbedded() && control(owner(widget))) return owner(widget)->getName();
      const std::string name = widget->getName();
      if (name.size() > 2 && name.compare(name.size() - 2, 2, "-L") == 0) {
        VxWidget* knob = app_.gui->getWidget(name.substr(0, name.size() - 2) + "-RS");
        if (control(knob)) return knob->getName();
      }
    }
  }
  return {};
}

void Controllers::learnFrom(const platform::MidiMessage& m) {
  ControllerBinding b;
  b.channel = m.channel();
  b.number = m.data1();
  b.source = m.kind() == kControlChange ? ControllerBinding::Source::Controller
             : m.kind() == kNoteOn      ? ControllerBinding::Source::Note
                                        : ControllerBinding::Source::Program;
  if (learn_ == Learn::AwaitMessage) {
    b.control = chosen_;
    bind(b);
    learn_ = Learn::Off;
    return;
  }
  // The scan point takes two distinct controllers, each pair of a 14-bit controller as one.
  if (b.source != ControllerBinding::Source::Controller) return;
  b.number = coarse(b.number);
  if (learn_ == Learn::AwaitScanX) {
    b.control = kScanX;
    bind(b);
    scanXController_ = b.number + 128 * (b.channel - 1);
    learn_ = Learn::AwaitScanY;
    return;
  }
  if (b.number + 128 * (b.channel - 1) == scanXController_) return;
  b.control = kScanY;
  bind(b);
  learn_ = Learn::Off;
}

void Controllers::bind(ControllerBinding binding) {
  // A message drives one control, and a control is driven by one message.
  bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                 [&](const ControllerBinding& b) {
                                   return b.sameSource(binding) || b.control == binding.control;
                                 }),
                  bindings_.end());
  bindings_.push_back(binding);
  platform::logNotice(kModule, "\"" + binding.control + "\" learned: " + describe(binding));
  saveMap();
}

std::string Controllers::learnText() const {
  const std::string asked = "learn: click a control";
  switch (learn_) {
    case Learn::ChooseControl:
      return asked;
    case Learn::AwaitMessage:
      return asked + " - " + chosen_ + ": move a controller, play a note or change program";
    case Learn::AwaitScanX:
      return asked + " - the painting: move the controller for scan X";
    case Learn::AwaitScanY:
      return asked + " - the painting: move the controller for scan Y";
    case Learn::Off:
      break;
  }
  return {};
}

void Controllers::draw() const {
  if (!app_.loading && app_.midiOutToggle && app_.saturationOutToggle && !app_.midiOut.isOpen()) {
    // MIDI PANIC sits right of MIDI OUT: the mark goes right of the MIDI switch below it, the
    // switches keeping their look.
    const VxRectangle* beside = app_.saturationOutToggle->getLabelWidget()->getRect();
    const VxRectangle* row = app_.midiOutToggle->getRect();
    platform::setColor(200, 30, 30, 255);
    app_.fontSmall.drawString("no MIDI port", beside->getX(true) + beside->getWidth() + 8.0f,
                              row->getY(true) + row->getHeight() + 4.0f);
  }
  if (!learning()) return;
  const std::string text = learnText();
  platform::pushStyle();
  platform::fill();
  platform::setColor(0, 0, 0, 200);
  const float width = app_.fontMedium.getStringBoundingBox(text, 0, 0).width;
  platform::drawRect(8.0f, 8.0f, width + 16.0f, 24.0f);
  platform::setColor(255, 255, 255, 255);
  app_.fontMedium.drawString(text, 16.0f, 25.0f);
  platform::popStyle();
}

void Controllers::close() {
  learn_ = Learn::Off;
  app_.midiIn.closePort();
}
