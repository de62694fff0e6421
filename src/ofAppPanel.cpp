// The control panel: its layout, and what its widget events do to the instrument.
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/MathUtil.h"
#include "platform/Strings.h"
#include "platform/Window.h"
#include "src/ofApp.h"
#include "ui/VxButton.h"
#include "ui/VxEventArgs.h"
#include "ui/VxImage.h"
#include "ui/VxLabel.h"
#include "ui/VxNumberDialer.h"
#include "ui/VxRotarySlider.h"
#include "ui/VxSpacer.h"
#include "ui/VxToggle.h"
#include "ui/VxToggleMatrix.h"

namespace {

constexpr float kRuleWidth = 437.0f;  // the panel width less the widget spacing on both sides
constexpr float kKnobWidth = 30.0f;
constexpr float kToggleSize = 23.0f;
constexpr float kSmallToggleSize = 15.0f;
constexpr float kCellSize = 25.0f;
// guiEvent scales the speed of 0 to 1 by this: a speed of 0.5 becomes a sweep step of 0.000375.
constexpr float kSweepStepAtFullSpeed = 0.00075f;

// A sender that is not a VxButton, or none at all, counts as false. Knobs and dialers carry their
// value in the float they are bound to instead.
bool buttonValue(const VxEventArgs& args) {
  const auto* button = dynamic_cast<const VxButton*>(args.widget);
  return button && button->getValue();
}

}  // namespace

// Widgets are placed relative to ones already added, found by name, so the order of the calls is
// the layout. Moving a call above the one that adds its neighbour, or renaming a widget in one
// place, breaks the placement; guiEvent depends on the same names.
void ofApp::setGUISC() {
  vlineImage = std::make_unique<platform::Image>();
  vlineImage->load("vline.png");
  blankImage = std::make_unique<platform::Image>();
  blankImage->load("blank.png");  // the spacer images only make room; an empty one makes none
  const float W = static_cast<float>(blankImage->getWidth());
  const float H = static_cast<float>(blankImage->getHeight());

  panelRect = VxRectangle(820.0f, 50.0f, 445.0f, static_cast<float>(platform::getWindowHeight()));
  gui = std::make_unique<VxSuperCanvas>(" ", panelRect, VX_FONT_LARGE);

  // Spacer images only take room, so their captions go at once.
  auto blank = [this](float w, float h, const std::string& name) {
    // The image widgets get a bare pointer to blankImage, which is why the image is a member and
    // not a local of this method.
    return new VxImage(w, h, blankImage.get(), name);
  };
  auto hideImageLabel = [this](const std::string& name) {
    // Finds the widget through the canvas, so it has to be called after the widget has been added.
    if (auto* image = dynamic_cast<VxImage*>(gui->getWidget(name))) image->setLabelVisible(false);
  };
  // Mode and switch toggles: placed with no padding so the next toggle below sits one spacing away.
  auto toggle = [](const std::string& name, float size) {
    return new VxToggle(name, true, size, size, 0.0f, 0.0f, VX_FONT_SMALL);
  };
  auto knob = [this](VxRotarySlider* k) {
    k->setLabelVisible(false);
    k->setColorFillHighlight(accentColour);
    return k;
  };
  auto dialer = [this](VxNumberDialer* d) {
    d->setLabelVisible(false);
    d->setColorFillHighlight(accentColour);
    return d;
  };

  gui->addWidgetDown(new VxSpacer(kRuleWidth, 2.0f), VX_ALIGN_LEFT, false);
  gui->addWidgetDown(new VxLabel("HSB COLOUR, WAVELENGTH & FREQUENCIES", VX_FONT_MEDIUM), VX_ALIGN_LEFT,
                     false);
  gui->addWidgetDown(blank(W, 20.0f * H, "BLANK-L"), VX_ALIGN_LEFT, false);
  hideImageLabel("BLANK-L");

  // Icon size.
  turntableSizeKnob =
      new VxRotarySlider(kKnobWidth, 1.0f, 100.0f, &turntableSize, "TURNTABLESIZE-RS", VX_FONT_SMALL);
  gui->addWidgetDown(turntableSizeKnob, VX_ALIGN_LEFT, false);
  knob(turntableSizeKnob);
  gui->addWidgetEastOf(blank(W, 0.05f * H, "BLANK-TS"), "TURNTABLESIZE-RS", false);
  hideImageLabel("BLANK-TS");
  turntableSizeDialer =
      new VxNumberDialer(1.0f, 100.0f, &turntableSize, 0, "TURNTABLESIZE-ND", VX_FONT_MEDIUM);
  // Knob and dialer are bound to the same float, so either one sets the icon size. The drag and
  // speed pairs below work the same way.
  gui->addWidgetSouthOf(turntableSizeDialer, "BLANK-TS", false);
  dialer(turntableSizeDialer);
  gui->addWidgetEastOf(new VxLabel(150.0f, "TURNTABLESIZE-L", "ICON SIZE", VX_FONT_SMALL, 11.0f),
                       "TURNTABLESIZE-ND", false);
  gui->addWidgetSouthOf(new VxSpacer(kRuleWidth, 1.0f), "TURNTABLESIZE-RS", false);

  // Scan modes, the grid, drag and sweep speed.
  gui->addWidgetDown(new VxLabel("INTERACTION MODES", VX_FONT_MEDIUM), VX_ALIGN_LEFT, false);
  gridMatrix = new VxToggleMatrix(kCellSize, kCellSize, 8, 8, "GRID-MATRIX", VX_FONT_SMALL);
  // One cell at a time, which matches guiEvent: it clears all 64 grid cells before it stores the
  // one that was clicked.
  gridMatrix->setAllowMultiple(false);
  gui->addWidgetDown(gridMatrix, VX_ALIGN_LEFT, false);
  gui->addWidgetEastOf(blank(W, H, "BLANK-IM"), "GRID-MATRIX", false);
  hideImageLabel("BLANK-IM");

  mouseToggle = toggle("MOUSE", kToggleSize);
  gui->addWidgetEastOf(mouseToggle, "BLANK-IM", false);
  // The panel starts in pointer mode: this toggle is on and the four other modes are set off as
  // they are created.
  mouseToggle->setValue(true);
  mouseToggle->setPadding(0.0f);
  gridToggle = toggle("GRID", kToggleSize);
  gui->addWidgetSouthOf(gridToggle, "MOUSE", false);
  gridToggle->setValue(false);
  gridToggle->setPadding(0.0f);
  bounceToggle = toggle("BOUNCE", kToggleSize);
  gui->addWidgetSouthOf(bounceToggle, "GRID", false);
  bounceToggle->setValue(false);
  bounceToggle->setPadding(0.0f);
  gui->addWidgetEastOf(blank(W, 0.001f * H, "BLANK-B"), "BOUNCE", false);
  hideImageLabel("BLANK-B");
  dragOnToggle = toggle("DRAG ON", kSmallToggleSize);
  gui->addWidgetSouthOf(dragOnToggle, "BLANK-B", false);
  dragOnToggle->setValue(false);

  dragAmountKnob = new VxRotarySlider(kKnobWidth, 0.0f, 1.0f, &dragAmount, "DRAGAMOUNT-RS", VX_FONT_SMALL);
  gui->addWidgetSouthOf(dragAmountKnob, "BOUNCE", false);
  knob(dragAmountKnob);
  gui->addWidgetEastOf(blank(W, 0.05f * H, "BLANK-DA"), "DRAGAMOUNT-RS", false);
  hideImageLabel("BLANK-DA");
  dragAmountDialer = new VxNumberDialer(0.0f, 1.0f, &dragAmount, 1, "DRAGAMOUNT-ND", VX_FONT_MEDIUM);
  gui->addWidgetSouthOf(dragAmountDialer, "BLANK-DA", false);
  dialer(dragAmountDialer);
  gui->addWidgetEastOf(new VxLabel(94.0f, "DRAGAMOUNT-L", "DRAG VALUE", VX_FONT_SMALL, 11.0f),
                       "DRAGAMOUNT-ND", false);

  horizontalToggle = toggle("HORIZONTAL", kToggleSize);
  gui->addWidgetSouthOf(horizontalToggle, "DRAGAMOUNT-RS", false);
  horizontalToggle->setValue(false);
  horizontalToggle->setPadding(0.0f);
  gui->addWidgetEastOf(blank(0.1f * W, H, "blankH"), "HORIZONTAL", false);
  hideImageLabel("blankH");
  verticalToggle = toggle("VERTICAL", kToggleSize);
  gui->addWidgetSouthOf(verticalToggle, "HORIZONTAL", false);
  verticalToggle->setValue(false);
  verticalToggle->setPadding(0.0f);

  speedKnob = new VxRotarySlider(kKnobWidth, 0.0f, 1.0f, &speed, "SPEED-RS", VX_FONT_SMALL);
  gui->addWidgetSouthOf(speedKnob, "VERTICAL", false);
  knob(speedKnob);
  gui->addWidgetEastOf(blank(W, 0.05f * H, "BLANK-S"), "SPEED-RS", false);
  hideImageLabel("BLANK-S");
  speedDialer = new VxNumberDialer(0.0f, 1.0f, &speed, 1, "SPEED-ND", VX_FONT_MEDIUM);
  gui->addWidgetSouthOf(speedDialer, "BLANK-S", false);
  dialer(speedDialer);
  gui->addWidgetEastOf(new VxLabel(60.0f, "SPEED-L", "SPEED", VX_FONT_SMALL, 11.0f), "SPEED-ND", false);
  // The rule and the two captions above the octave switches take no padding: their rows then leave
  // room below the switches for the octave frequencies the application draws there.
  auto* gridRule = new VxSpacer(kRuleWidth, 1.0f);
  gui->addWidgetSouthOf(gridRule, "GRID-MATRIX", false);
  gridRule->setPadding(0.0f);

  // Octave banks, presets, audio and MIDI.
  auto* sonicTextures = new VxLabel("SONIC TEXTURES", VX_FONT_MEDIUM);
  gui->addWidgetDown(sonicTextures, VX_ALIGN_LEFT, false);
  sonicTextures->setPadding(0.0f);
  auto* octavesCaption = new VxLabel("OCTAVES ", VX_FONT_SMALL);
  gui->addWidgetSouthOf(octavesCaption, "SONIC TEXTURES", false);
  octavesCaption->setPadding(0.0f);
  // One row of eight, so the cells are named OCTAVES(0,0) to OCTAVES(7,0). Loading a preset in
  // guiEvent builds these names to switch the cells.
  octaveMatrix = new VxToggleMatrix(kCellSize, kCellSize, 1, 8, "OCTAVES", VX_FONT_SMALL);
  octaveMatrix->setAllowMultiple(true);
  gui->addWidgetDown(octaveMatrix, VX_ALIGN_LEFT, false);
  gui->addWidgetDown(blank(W, 0.5f * H, "BLANK-O"), VX_ALIGN_LEFT, false);
  hideImageLabel("BLANK-O");
  gui->addWidgetDown(new VxLabel("OCTAVE PRESETS - SAVE / LOAD", VX_FONT_SMALL), VX_ALIGN_LEFT, false);
  // The column picks the preset and the row the action: guiEvent saves the current octaves on row
  // 0 and loads them on row 1.
  presetMatrix = new VxToggleMatrix(kCellSize, kCellSize, 2, 8, "PRESETS", VX_FONT_SMALL);
  presetMatrix->setAllowMultiple(false);
  gui->addWidgetDown(presetMatrix, VX_ALIGN_LEFT, false);

  gui->addWidgetEastOf(blank(W, H, "blankS"), "OCTAVES", false);
  hideImageLabel("blankS");
  audioOnToggle = toggle("AUDIO ON", kToggleSize);
  gui->addWidgetEastOf(audioOnToggle, "blankS", false);
  audioOnToggle->setValue(true);
  audioOnToggle->setPadding(0.0f);
  midiOutToggle = toggle("MIDI OUT", kToggleSize);
  gui->addWidgetSouthOf(midiOutToggle, "AUDIO ON", false);
  midiOutToggle->setColorOutlineHighlight(outlineHighlightColour);
  midiOutToggle->setValue(false);
  midiOutToggle->setPadding(0.0f);
  gui->addWidgetEastOf(blank(W, 0.01f * H, "blankMP"), "MIDI OUT", false);
  hideImageLabel("blankMP");
  midiPanicButton =
      new VxButton("MIDI PANIC", true, kSmallToggleSize, kSmallToggleSize, 0.0f, 0.0f, VX_FONT_SMALL);
  gui->addWidgetSouthOf(midiPanicButton, "blankMP", false);
  midiPanicButton->setColorOutlineHighlight(outlineHighlightColour);
  midiPanicButton->setValue(false);
  saturationOutToggle = toggle("SATURATION OUT", kToggleSize);
  gui->addWidgetSouthOf(saturationOutToggle, "MIDI OUT", false);
  saturationOutToggle->setColorOutlineHighlight(outlineHighlightColour);
  saturationOutToggle->setValue(false);
  saturationOutToggle->setPadding(0.0f);
  panOutToggle = toggle("PAN OUT", kToggleSize);
  gui->addWidgetSouthOf(panOutToggle, "SATURATION OUT", false);
  panOutToggle->setColorOutlineHighlight(outlineHighlightColour);
  panOutToggle->setValue(false);
  panOutToggle->setPadding(0.0f);
  gui->addWidgetSouthOf(new VxSpacer(kRuleWidth, 2.0f), "PRESETS", false);

  // Attached after the whole panel is built, so nothing done to the widgets above reaches
  // guiEvent, whose handlers use toggles that would not exist yet.
  gui->widgetEvent.add([this](VxEventArgs& args) { guiEvent(args); }, platform::kPriorityPanel);
}

// Dispatches on the widget's name. The tests are independent ifs, not a chain, and some match part
// of a name, so a new widget whose name contains OCTAVES or PRESETS would land in those branches
// as well.
void ofApp::guiEvent(VxEventArgs& args) {
  if (!args.widget) return;
  const std::string name = args.widget->getName();
  const bool value = buttonValue(args);
  // A performance keeps the events a player raised; those they raise in turn come again on replay.
  if (panelEventDepth == 0 && recorder.recording()) recorder.event(controlEvent(name, value));
  // Counts how deep events are nested, since a handler can raise further ones through fire. The
  // destructor takes the count back on leaving, so a later click is again seen at depth 0 and
  // recorded.
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(panelEventDepth);

  // Makes the five mode toggles act as one choice: the callers each pass a single true. Vertical
  // comes before horizontal in the arguments.
  auto setModes = [this](bool mouse, bool grid, bool bounce, bool vertical, bool horizontal) {
    mouseToggle->setValue(mouse);
    gridToggle->setValue(grid);
    bounceToggle->setValue(bounce);
    verticalToggle->setValue(vertical);
    horizontalToggle->setValue(horizontal);
  };
  // Switch a panel toggle and make it raise its own event, as a click would; the nested event is
  // handled completely before this one goes on.
  auto fire = [this](const std::string& cellName, bool on) {
    // Sets the value first, because the event raised next reads it back from the widget. A name
    // that is not on the panel does nothing.
    if (auto* cell = dynamic_cast<VxToggle*>(gui->getWidget(cellName))) cell->setValue(on);
    if (VxWidget* cell = gui->getWidget(cellName)) cell->triggerSelf();
  };

  // The opening bracket limits this to the cells, whose names read GRID-MATRIX(column,row).
  if (name.find("GRID-MATRIX(") != std::string::npos) {
    // Remembered so that resetGrid can switch this cell off when another mode takes over.
    lastGridCellName = name;
    gridCells.assign(64, 0);
    const std::vector<int> cell = getToggleMatrixValues(name, args);
    // Cells are stored column by column: column 2, row 3 is index 19. The index is used only after
    // both numbers have passed the range check.
    const int index = cell[0] * 8 + cell[1];
    if (cell[0] >= 0 && cell[0] < 8 && cell[1] >= 0 && cell[1] < 8) gridCells[index] = cell[2];
    gridFadePending = true;
  }
  if (name.find("OCTAVES") != std::string::npos) {
    forceSoundSwitch = true;
    const std::vector<int> cell = getToggleMatrixValues(name, args);
    if (cell[0] >= 0 && static_cast<std::size_t>(cell[0]) < octaveStates.size())
      octaveStates[cell[0]] = cell[2];
    // sendMidiNotes sends note-offs just for banks that are on, so the note of a bank switched off
    // here would hang. Releasing everything also cuts the notes of the other banks.
    if (cell[2] == 0) releaseAllNotes();
  }
  if (name.find("PRESETS") != std::string::npos) {
    forceSoundSwitch = true;
    const std::vector<int> cell = getToggleMatrixValues(name, args);
    const int preset = cell[0];
    // The column comes from the widget's name and has to lie within presetTable before it is used
    // as an index, both for loading and for saving.
    const bool known = preset >= 0 && static_cast<std::size_t>(preset) < presetTable.size();
    if (cell[1] == 1 && known) {
      octaveStates = presetTable[preset];
      // The nested event for cell i writes octaveStates[i] and no other entry, so the entries
      // still to come are the preset's own when the loop reads them. A cell that goes off also
      // releases the notes.
      for (int i = 0; i < 8; ++i) {
        const bool on = static_cast<std::size_t>(i) < octaveStates.size() && octaveStates[i] != 0;
        fire("OCTAVES(" + platform::toString(i) + "," + platform::toString(0) + ")", on);
      }
      // Asks for new notes although the colour has not changed; otherwise the loaded banks would
      // wait for the next colour to be heard over MIDI.
      noteTrigger = true;
    } else if (cell[1] == 0 && known) {
      presetTable[preset] = octaveStates;
    }
  }
  // The toggle's value is not looked at: clicking the mode that is already on switches it on again
  // through setModes, so a click cannot leave the panel without a mode.
  if (name == "MOUSE") {
    setModes(true, false, false, false, false);
    mouseMode = true;
    // Leaving the grid clears its lit cell and releases the current notes.
    resetGrid();
    gridMode = false;
  }
  if (name == "GRID") {
    setModes(false, true, false, false, false);
    mouseMode = false;
    gridMode = true;
    // Starts the grid on its first cell. The nested event stores that cell in gridCells[0] and in
    // lastGridCellName, so a later resetGrid finds it.
    fire("GRID-MATRIX(0,0)", true);
  }
  if (name == "BOUNCE") {
    setModes(false, false, true, false, false);
    sweep.bounceMode();
    mouseMode = false;
    resetGrid();
    gridMode = false;
  }
  if (name == "DRAG ON") dragOn = value;
  if (name == "VERTICAL") {
    setModes(false, false, false, true, false);
    sweep.verticalMode();
    mouseMode = false;
    resetGrid();
    gridMode = false;
  }
  if (name == "HORIZONTAL") {
    setModes(false, false, false, false, true);
    sweep.horizontalMode();
    mouseMode = false;
    resetGrid();
    gridMode = false;
  }
  // Knob and dialer have both written to speed by now, so the value is read from there and not
  // from the event.
  if (name == "SPEED-RS" || name == "SPEED-ND") {
    sweep.setSpeed(platform::mapLinear(speed, 0.0f, 1.0f, 0.0f, kSweepStepAtFullSpeed, false));
  }
  if (name == "MIDI OUT") {
    // Notes struck while the output was on would otherwise hang until a panic.
    if (!value) releaseCurrentNotes();
    // Has to follow the release above: releaseCurrentNotes sends nothing once midiOutOn is false.
    midiOutOn = value;
  }
  if (name == "MIDI PANIC" && value) midiPanic();  // the press; the release carries false
  if (name == "SATURATION OUT") saturationOut = value;
  if (name == "PAN OUT") panOut = value;
  // Switching sound on again starts nothing: the next change of colour, octave or preset does.
  if (name == "AUDIO ON") soundReady = value;
}

// Takes a cell's name apart and returns column, row and value, in that order. OCTAVES(3,0)
// switched on splits into "OCTAVES(3" and "0)" and gives 3, 0, 1. Three entries come back whatever
// the name, so callers may index them, but they must check the range of the first two.
std::vector<int> ofApp::getToggleMatrixValues(std::string name, VxEventArgs& args) {
  const int value = buttonValue(args) ? 1 : 0;
  // NAME(column,row): the row between "," and ")", the column between "(" and ",".
  const std::vector<std::string> parts = platform::splitString(name, ",");
  std::string rowText;
  std::string columnText;
  // A name without a comma has no second part to split, and the row text stays empty.
  if (parts.size() > 1) rowText = platform::splitString(parts[1], ")")[0];
  const std::vector<std::string> head = platform::splitString(parts[0], "(");
  if (head.size() > 1) columnText = head[1];
  return {platform::toInt(columnText), platform::toInt(rowText), value};
}

void ofApp::resetGrid() {
  // Without a panel there is no cell to clear, and the method ends before it touches the notes as
  // well.
  if (!gui) return;
  // When lastGridCellName matches no toggle the cast gives null, and only the stored cells and the
  // notes are reset.
  if (auto* cell = dynamic_cast<VxToggle*>(gui->getWidget(lastGridCellName))) cell->setValue(false);
  gridCells.assign(64, 0);
  // Has an effect while MIDI output is on; with it off, releaseCurrentNotes returns at once.
  releaseCurrentNotes();
}
