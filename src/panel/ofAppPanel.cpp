// The control panel: its layout, and what its widget events do to the instrument.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/core/Strings.h"
#include "platform/window/Image.h"
#include "platform/window/Window.h"
#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/panel/PanelNames.h"
#include "ui/VxButton.h"
#include "ui/VxCanvas.h"
#include "ui/VxEventArgs.h"
#include "ui/VxImage.h"
#include "ui/VxLabel.h"
#include "ui/VxNumberDialer.h"
#include "ui/VxRotarySlider.h"
#include "ui/VxSpacer.h"
#include "ui/VxToggle.h"
#include "ui/VxToggleMatrix.h"

namespace {

// Across the panel, less the widget spacing on both sides.
constexpr float kRuleWidth = kPanelWidth - 2 * VxCanvas::kDefaultWidgetSpacing;
constexpr float kKnobWidth = 30.0f;
constexpr float kToggleSize = 23.0f;
constexpr float kSmallToggleSize = 15.0f;
constexpr float kCellSize = 25.0f;
constexpr float kCaptionHeight = 11.0f;

// ---- The panel's rows ----

// The size of "blank.png": the spacer images are multiples of it, so the gaps they make follow it.
struct BlankSize {
  float W, H;
};

// Builds a row's widget, and points the application's handle at it where it keeps one.
using Make = std::function<VxWidget*(ofApp&, const BlankSize&)>;

// A row's widget: how it is made and, for a control, the name its events carry and the value it
// sets (which a recording keeps as the control's value).
struct Widget {
  Make make;
  const char* name = nullptr;  // nothing for what only shows or takes room
  float ofApp::*bound = nullptr;
  // A matrix's cells carry their column and row after the matrix's name: "OCTAVES(2,0)".
  bool cells = false;

  bool carries(const std::string& eventName) const {
    if (cells) return eventName.rfind(std::string(name) + "(", 0) == 0;
    return name && eventName == name;
  }
};

Widget rule(float height) {
  return {[=](ofApp&, const BlankSize&) { return new VxSpacer(kRuleWidth, height); }};
}
// Named by its own text.
Widget heading(const char* text, int size) {
  return {[=](ofApp&, const BlankSize&) { return new VxLabel(text, size); }};
}
Widget caption(const char* name, const char* text, float width) {
  return {[=](ofApp&, const BlankSize&) {
    return new VxLabel(width, name, text, VX_FONT_SMALL, kCaptionHeight);
  }};
}
// An invisible image that only takes room: `w` x `h` times the blank image.
Widget blank(const char* name, float w, float h) {
  return {[=](ofApp& app, const BlankSize& blank) {
    return new VxImage(w * blank.W, h * blank.H, app.blankImage.get(), name);
  }};
}
Widget knob(const char* name, float minimum, float maximum, float ofApp::*bound,
            VxRotarySlider* ofApp::*handle) {
  return {[=](ofApp& app, const BlankSize&) {
            return app.*handle =
                       new VxRotarySlider(kKnobWidth, minimum, maximum, &(app.*bound), name, VX_FONT_SMALL);
          },
          name, bound};
}
Widget dialer(const char* name, float minimum, float maximum, float ofApp::*bound, int decimals,
              VxNumberDialer* ofApp::*handle) {
  return {[=](ofApp& app, const BlankSize&) {
            return app.*handle =
                       new VxNumberDialer(minimum, maximum, &(app.*bound), decimals, name, VX_FONT_MEDIUM);
          },
          name, bound};
}
// Made on, as every switch is; its first value comes with the row's finish.
Widget toggle(const char* name, float size, VxToggle* ofApp::*handle) {
  return {[=](ofApp& app, const BlankSize&) {
            return app.*handle = new VxToggle(name, true, size, size, 0.0f, 0.0f, VX_FONT_SMALL);
          },
          name};
}
Widget button(const char* name, float size, VxButton* ofApp::*handle) {
  return {[=](ofApp& app, const BlankSize&) {
            return app.*handle = new VxButton(name, true, size, size, 0.0f, 0.0f, VX_FONT_SMALL);
          },
          name};
}
// One switch per cell; with `radio` a cell switched on switches the others off.
Widget matrix(const char* name, int rows, int columns, bool radio, VxToggleMatrix* ofApp::*handle) {
  return {[=](ofApp& app, const BlankSize&) {
            auto* m = new VxToggleMatrix(kCellSize, kCellSize, rows, columns, name, VX_FONT_SMALL);
            m->setAllowMultiple(!radio);
            return app.*handle = m;
          },
          name, nullptr, true};
}

// Where a row goes: below the widget placed last, or below or right of a named one.
struct Place {
  enum Kind { Down, SouthOf, EastOf } kind;
  const char* of;
};
constexpr Place down{Place::Down, ""};
constexpr Place southOf(const char* name) {
  return {Place::SouthOf, name};
}
constexpr Place eastOf(const char* name) {
  return {Place::EastOf, name};
}

// What a widget gets once placed, when the canvas has given it its default colours and padding.
enum Finish : unsigned {
  kAsMade = 0,
  kNoCaption = 1u << 0,
  kAccentFill = 1u << 1,
  kGreyOutline = 1u << 2,
  kOn = 1u << 3,
  kOff = 1u << 4,
  // The padded rectangle then ends at the widget and its caption, so a switch placed below follows
  // at exactly one widget spacing.
  kNoPadding = 1u << 5,
};
constexpr unsigned kSpacerImage = kNoCaption;
constexpr unsigned kControl = kNoCaption | kAccentFill;  // knobs and dialers
constexpr unsigned kModeSwitch = kNoPadding;             // with kOn or kOff
constexpr unsigned kMidiSwitch = kGreyOutline | kOff | kNoPadding;

// ---- What the panel's events do ----

// The five scan modes are one radio group that the handler keeps: the clicked mode is on even when
// the click has just switched it off, and its actions run again.
void showMode(ofApp& app, VxToggle* on) {
  for (VxToggle* mode :
       {app.mouseToggle, app.gridToggle, app.bounceToggle, app.verticalToggle, app.horizontalToggle}) {
    mode->setValue(mode == on);
  }
}

// Any mode but the grid: the point moves on its own or under the pointer, no cell is selected.
void leaveGrid(ofApp& app, bool mouse) {
  app.mouseMode = mouse;
  app.resetGrid();
  app.gridMode = false;
}

void gridCellEvent(ofApp& app, const std::string& name, VxEventArgs& args, bool) {
  app.lastGridCellName = name;
  app.gridCells.assign(kGridCells, 0);
  const std::vector<int> cell = app.getToggleMatrixValues(name, args);
  const bool inGrid = cell[0] >= 0 && cell[0] < kGridSide && cell[1] >= 0 && cell[1] < kGridSide;
  if (inGrid) app.gridCells[cell[0] * kGridSide + cell[1]] = cell[2];
  app.gridFadePending = true;
}

void octaveCellEvent(ofApp& app, const std::string& name, VxEventArgs& args, bool) {
  app.forceSoundSwitch = true;
  const std::vector<int> cell = app.getToggleMatrixValues(name, args);
  if (cell[0] >= 0 && static_cast<std::size_t>(cell[0]) < app.octaveStates.size())
    app.octaveStates[cell[0]] = cell[2];
  if (cell[2] == 0) app.releaseAllNotes();
}

// The upper row saves the octaves into its preset, the lower one recalls them through the octave
// switches' own events.
void presetCellEvent(ofApp& app, const std::string& name, VxEventArgs& args, bool) {
  app.forceSoundSwitch = true;
  const std::vector<int> cell = app.getToggleMatrixValues(name, args);
  const int preset = cell[0];
  const bool known = preset >= 0 && static_cast<std::size_t>(preset) < app.presetTable.size();
  if (!known) return;
  if (cell[1] == 1) {
    app.octaveStates = app.presetTable[preset];
    for (int i = 0; i < kOctaveBanks; ++i) {
      const bool on = static_cast<std::size_t>(i) < app.octaveStates.size() && app.octaveStates[i] != 0;
      app.clickPanelToggle(VxToggleMatrix::cellName(kOctavesMatrix, i, 0), on);
    }
    app.noteTrigger = true;
  } else if (cell[1] == 0) {
    app.presetTable[preset] = app.octaveStates;
    app.session.presetStored();
  }
}

void setSweepSpeed(ofApp& app, const std::string&, VxEventArgs&, bool) {
  app.sweep.setSpeed(platform::mapLinear(app.speed, 0.0f, 1.0f, 0.0f, kSweepStepAtFullSpeed, false));
}

void chooseMouse(ofApp& app, const std::string&, VxEventArgs&, bool) {
  showMode(app, app.mouseToggle);
  leaveGrid(app, true);
}
void chooseGrid(ofApp& app, const std::string&, VxEventArgs&, bool) {
  showMode(app, app.gridToggle);
  app.mouseMode = false;
  app.gridMode = true;
  app.clickPanelToggle(VxToggleMatrix::cellName(kGridMatrix, 0, 0), true);
}
void chooseBounce(ofApp& app, const std::string&, VxEventArgs&, bool) {
  showMode(app, app.bounceToggle);
  app.sweep.bounceMode();
  leaveGrid(app, false);
}
void chooseVertical(ofApp& app, const std::string&, VxEventArgs&, bool) {
  showMode(app, app.verticalToggle);
  app.sweep.verticalMode();
  leaveGrid(app, false);
}
void chooseHorizontal(ofApp& app, const std::string&, VxEventArgs&, bool) {
  showMode(app, app.horizontalToggle);
  app.sweep.horizontalMode();
  leaveGrid(app, false);
}
void switchDrag(ofApp& app, const std::string&, VxEventArgs&, bool value) {
  app.dragOn = value;
}
void switchMidiOut(ofApp& app, const std::string&, VxEventArgs&, bool value) {
  // Notes struck while the output was on would otherwise hang until a panic.
  if (!value) app.releaseCurrentNotes();
  app.midiOutOn = value;
}
// On the press; the release carries false.
void pressPanic(ofApp& app, const std::string&, VxEventArgs&, bool value) {
  if (value) app.midiPanic();
}
void switchSaturationOut(ofApp& app, const std::string&, VxEventArgs&, bool value) {
  app.saturationOut = value;
}
void switchPanOut(ofApp& app, const std::string&, VxEventArgs&, bool value) {
  app.panOut = value;
}
// Switching sound on again starts nothing: the next change of colour, octave or preset does.
void switchAudio(ofApp& app, const std::string&, VxEventArgs&, bool value) {
  app.soundReady = value;
}

// What a control's event does: `name` is the widget's (a matrix's cell's), `value` a switch's new value.
using Action = void (*)(ofApp& app, const std::string& name, VxEventArgs& args, bool value);

// The panel, one row per widget; a control's row says what its events do.
struct PanelRow {
  Widget widget;
  Place place;
  unsigned finish;
  const char* why;  // what the placement is for
  Action act = nullptr;
};

// Placement derives every position from what was placed before, so the order is the layout.
// W and H are the blank image's width and height.
const PanelRow kPanelRows[] = {
    {rule(2.0f), down, kAsMade, "closes the title row"},
    {heading("HSB COLOUR, WAVELENGTH & FREQUENCIES", VX_FONT_MEDIUM), down, kAsMade,
     "heads the colour read-outs the application draws below it"},
    {blank("BLANK-L", 1.0f, 20.0f), down, kSpacerImage,
     "20 H tall: keeps free the band the read-outs are drawn in"},

    {knob("TURNTABLESIZE-RS", 1.0f, 100.0f, &ofApp::turntableSize, &ofApp::turntableSizeKnob), down, kControl,
     "icon size, at the left edge under the read-outs"},
    {blank("BLANK-TS", 1.0f, 0.05f), eastOf("TURNTABLESIZE-RS"), kSpacerImage,
     "W right of the knob and barely tall, so the dialer hangs just below the knob's top"},
    {dialer("TURNTABLESIZE-ND", 1.0f, 100.0f, &ofApp::turntableSize, 0, &ofApp::turntableSizeDialer),
     southOf("BLANK-TS"), kControl, "the knob's digits, beside it"},
    {caption("TURNTABLESIZE-L", "ICON SIZE", 150.0f), eastOf("TURNTABLESIZE-ND"), kAsMade,
     "names the pair, right of the digits"},
    {rule(1.0f), southOf("TURNTABLESIZE-RS"), kAsMade, "under the knob, across the panel"},

    {heading("INTERACTION MODES", VX_FONT_MEDIUM), down, kAsMade, "heads the scan controls"},
    {matrix(kGridMatrix, kGridSide, kGridSide, true, &ofApp::gridMatrix), down, kAsMade,
     "the grid's cells at the left edge, one selected at a time", gridCellEvent},
    {blank("BLANK-IM", 1.0f, 1.0f), eastOf(kGridMatrix), kSpacerImage,
     "a gap of W between the grid and the column of modes"},
    {toggle("MOUSE", kToggleSize, &ofApp::mouseToggle), eastOf("BLANK-IM"), kModeSwitch | kOn,
     "heads the column right of the grid, level with its top", chooseMouse},
    {toggle("GRID", kToggleSize, &ofApp::gridToggle), southOf("MOUSE"), kModeSwitch | kOff, "next mode down",
     chooseGrid},
    {toggle("BOUNCE", kToggleSize, &ofApp::bounceToggle), southOf("GRID"), kModeSwitch | kOff,
     "next mode down", chooseBounce},
    {blank("BLANK-B", 1.0f, 0.001f), eastOf("BOUNCE"), kSpacerImage,
     "W right of BOUNCE's caption and next to no height, so DRAG ON sits beside BOUNCE"},
    {toggle("DRAG ON", kSmallToggleSize, &ofApp::dragOnToggle), southOf("BLANK-B"), kOff,
     "belongs to BOUNCE, so beside it", switchDrag},
    {knob("DRAGAMOUNT-RS", 0.0f, 1.0f, &ofApp::dragAmount, &ofApp::dragAmountKnob), southOf("BOUNCE"),
     kControl, "drag, under the mode it acts in"},
    {blank("BLANK-DA", 1.0f, 0.05f), eastOf("DRAGAMOUNT-RS"), kSpacerImage,
     "W right of the knob and barely tall, so the dialer hangs just below the knob's top"},
    {dialer("DRAGAMOUNT-ND", 0.0f, 1.0f, &ofApp::dragAmount, 1, &ofApp::dragAmountDialer),
     southOf("BLANK-DA"), kControl, "the knob's digits, beside it"},
    {caption("DRAGAMOUNT-L", "DRAG VALUE", 94.0f), eastOf("DRAGAMOUNT-ND"), kAsMade,
     "names the pair, right of the digits"},
    {toggle("HORIZONTAL", kToggleSize, &ofApp::horizontalToggle), southOf("DRAGAMOUNT-RS"),
     kModeSwitch | kOff, "the sweeps, under the drag knob", chooseHorizontal},
    {blank("blankH", 0.1f, 1.0f), eastOf("HORIZONTAL"), kSpacerImage,
     "placed against by nothing: only widens what the widgets cover right of HORIZONTAL"},
    {toggle("VERTICAL", kToggleSize, &ofApp::verticalToggle), southOf("HORIZONTAL"), kModeSwitch | kOff,
     "next mode down", chooseVertical},
    // The knob and its dialer share `speed`; the sweep takes it as a step per update.
    {knob("SPEED-RS", 0.0f, 1.0f, &ofApp::speed, &ofApp::speedKnob), southOf("VERTICAL"), kControl,
     "the sweeps' speed, under them", setSweepSpeed},
    {blank("BLANK-S", 1.0f, 0.05f), eastOf("SPEED-RS"), kSpacerImage,
     "W right of the knob and barely tall, so the dialer hangs just below the knob's top"},
    {dialer("SPEED-ND", 0.0f, 1.0f, &ofApp::speed, 1, &ofApp::speedDialer), southOf("BLANK-S"), kControl,
     "the knob's digits, beside it", setSweepSpeed},
    {caption("SPEED-L", "SPEED", 60.0f), eastOf("SPEED-ND"), kAsMade, "names the pair, right of the digits"},
    // This rule and the two headings below take no padding: their rows then leave room under the
    // octave switches for the octave frequencies the application draws there.
    {rule(1.0f), southOf(kGridMatrix), kNoPadding, "under the grid, across the panel"},

    {heading("SONIC TEXTURES", VX_FONT_MEDIUM), down, kNoPadding, "heads the sound controls"},
    {heading("OCTAVES ", VX_FONT_SMALL), southOf("SONIC TEXTURES"), kNoPadding,
     "the trailing blank keeps it apart from the switches named \"OCTAVES\""},
    {matrix(kOctavesMatrix, 1, kOctaveBanks, false, &ofApp::octaveMatrix), down, kAsMade,
     "one switch per bank, any of them on", octaveCellEvent},
    {blank("BLANK-O", 1.0f, 0.5f), down, kSpacerImage,
     "0.5 H under the switches: room for the frequencies drawn there"},
    {heading("OCTAVE PRESETS - SAVE / LOAD", VX_FONT_SMALL), down, kAsMade, "names the two rows below"},
    {matrix(kPresetsMatrix, 2, kPresetCount, true, &ofApp::presetMatrix), down, kAsMade,
     "save row over load row, one cell lit in both", presetCellEvent},
    {blank("blankS", 1.0f, 1.0f), eastOf(kOctavesMatrix), kSpacerImage,
     "a gap of W between the octave switches and the column of switches"},
    {toggle("AUDIO ON", kToggleSize, &ofApp::audioOnToggle), eastOf("blankS"), kNoPadding | kOn,
     "heads the column, level with the octave switches", switchAudio},
    {toggle("MIDI OUT", kToggleSize, &ofApp::midiOutToggle), southOf("AUDIO ON"), kMidiSwitch,
     "the MIDI switches follow down the column", switchMidiOut},
    {blank("blankMP", 1.0f, 0.01f), eastOf("MIDI OUT"), kSpacerImage,
     "W right of MIDI OUT's caption and next to no height, so the panic button sits beside it"},
    {button("MIDI PANIC", kSmallToggleSize, &ofApp::midiPanicButton), southOf("blankMP"), kGreyOutline | kOff,
     "belongs to MIDI OUT, so beside it", pressPanic},
    {toggle("SATURATION OUT", kToggleSize, &ofApp::saturationOutToggle), southOf("MIDI OUT"), kMidiSwitch,
     "next MIDI switch down", switchSaturationOut},
    {toggle("PAN OUT", kToggleSize, &ofApp::panOutToggle), southOf("SATURATION OUT"), kMidiSwitch,
     "next MIDI switch down", switchPanOut},
    {rule(2.0f), southOf(kPresetsMatrix), kAsMade, "closes the panel under the presets"},
};

void finishWidget(const ofApp& app, VxWidget& widget, unsigned finish) {
  if (auto* labelled = dynamic_cast<VxWidgetWithLabel*>(&widget); labelled && (finish & kNoCaption)) {
    labelled->setLabelVisible(false);
  }
  if (finish & kAccentFill) widget.setColorFillHighlight(app.accentColour);
  if (finish & kGreyOutline) widget.setColorOutlineHighlight(app.outlineHighlightColour);
  if (auto* button = dynamic_cast<VxButton*>(&widget); button && (finish & (kOn | kOff))) {
    button->setValue((finish & kOn) != 0);
  }
  if (finish & kNoPadding) widget.setPadding(0.0f);
}

bool buttonValue(const VxEventArgs& args) {
  const auto* button = dynamic_cast<const VxButton*>(args.widget);
  return button && button->getValue();
}

}  // namespace

void ofApp::setGUISC() {
  vlineImage = std::make_unique<platform::Image>();
  vlineImage->load("vline.png");
  blankImage = std::make_unique<platform::Image>();
  blankImage->load("blank.png");  // the spacer images only make room; an empty one makes none
  const BlankSize blank{static_cast<float>(blankImage->getWidth()),
                        static_cast<float>(blankImage->getHeight())};

  panelRect =
      VxRectangle(kPanelLeft, kPanelTop, kPanelWidth, static_cast<float>(platform::getWindowHeight()));
  gui = std::make_unique<VxSuperCanvas>(" ", panelRect, VX_FONT_LARGE);

  for (const PanelRow& row : kPanelRows) {
    VxWidget* widget = row.widget.make(*this, blank);
    switch (row.place.kind) {
      case Place::Down:
        gui->addWidgetDown(widget, VX_ALIGN_LEFT, false);
        break;
      case Place::SouthOf:
        gui->addWidgetSouthOf(widget, row.place.of, false);
        break;
      case Place::EastOf:
        gui->addWidgetEastOf(widget, row.place.of, false);
        break;
    }
    finishWidget(*this, *widget, row.finish);
  }

  gui->widgetEvent.add([this](VxEventArgs& args) { guiEvent(args); }, platform::kPriorityPanel);
}

void ofApp::guiEvent(VxEventArgs& args) {
  if (!args.widget) return;
  const std::string name = args.widget->getName();
  const bool value = buttonValue(args);
  // A performance keeps the events a player raised; those they raise in turn come again on replay.
  if (panelEventDepth == 0 && recording.active()) recording.event(controlEvent(name, value));
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(panelEventDepth);

  // Every control its name (or a matrix's cell name) carries acts; no name is carried by two.
  for (const PanelRow& row : kPanelRows) {
    if (row.act && row.widget.carries(name)) row.act(*this, name, args, value);
  }
}

float* ofApp::controlledValue(const std::string& name) {
  for (const PanelRow& row : kPanelRows) {
    if (row.widget.bound && row.widget.carries(name)) return &(this->*row.widget.bound);
  }
  return nullptr;
}

std::vector<int> ofApp::getToggleMatrixValues(std::string name, VxEventArgs& args) {
  const VxToggleMatrix::Cell cell = VxToggleMatrix::cellOf(name);
  return {cell.column, cell.row, buttonValue(args) ? 1 : 0};
}

void ofApp::clickPanelToggle(const std::string& name, bool on) {
  if (!gui) return;
  if (auto* toggle = dynamic_cast<VxToggle*>(gui->getWidget(name))) toggle->setValue(on);
  if (VxWidget* widget = gui->getWidget(name)) widget->triggerSelf();
}

void ofApp::recallPreset(int preset) {
  clickPanelToggle(VxToggleMatrix::cellName(kPresetsMatrix, preset, 1), true);
}

void ofApp::resetGrid() {
  if (!gui) return;
  if (auto* cell = dynamic_cast<VxToggle*>(gui->getWidget(lastGridCellName))) cell->setValue(false);
  gridCells.assign(kGridCells, 0);
  releaseCurrentNotes();
}
