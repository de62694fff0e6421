// The control panel: its layout, and what clicking its widgets does to the instrument.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Input.h"
#include "platform/sound/SoundSystem.h"
#include "platform/window/Window.h"
#include "src/panel/PanelSpots.h"
#include "support/DataFolderCopy.h"
#include "support/RecordingMidiBackend.h"
#include "tests/src/PanelTest.h"
#include "ui/VxImage.h"
#include "ui/VxLabel.h"
#include "ui/VxNumberDialer.h"
#include "ui/VxRotarySlider.h"
#include "ui/VxToggle.h"
#include "ui/VxToggleMatrix.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Works the control panel the way a user does and checks what the application's state, its sounds
// and the MIDI bytes it sends look like afterwards. Tests on this fixture build a fresh
// application each, click or set widgets by name and read the result; those that count MIDI
// messages call forgetSent first when earlier steps may have sent some. Layout tests work out
// where widgets belong from font heights and spacings. The last fixture starts the application in
// a window from its own data folder and takes it through loading, drawing and quitting, so that
// the presets file can be read back.
class Panel : public test::PanelTest {};

}  // namespace

TEST_F(Panel, HoldsEveryNamedWidgetAndStartsWithOnlyMouseAndAudioOn) {
  // Names must match to the character: "OCTAVES " with its trailing space is the caption,
  // "OCTAVES" the row of switches.
  const std::vector<std::string> names = {"HSB COLOUR, WAVELENGTH & FREQUENCIES",
                                          "BLANK-L",
                                          "TURNTABLESIZE-RS",
                                          "BLANK-TS",
                                          "TURNTABLESIZE-ND",
                                          "TURNTABLESIZE-L",
                                          "INTERACTION MODES",
                                          "GRID-MATRIX",
                                          "BLANK-IM",
                                          "MOUSE",
                                          "GRID",
                                          "BOUNCE",
                                          "BLANK-B",
                                          "DRAG ON",
                                          "DRAGAMOUNT-RS",
                                          "BLANK-DA",
                                          "DRAGAMOUNT-ND",
                                          "DRAGAMOUNT-L",
                                          "HORIZONTAL",
                                          "blankH",
                                          "VERTICAL",
                                          "SPEED-RS",
                                          "BLANK-S",
                                          "SPEED-ND",
                                          "SPEED-L",
                                          "SONIC TEXTURES",
                                          "OCTAVES ",
                                          "OCTAVES",
                                          "BLANK-O",
                                          "OCTAVE PRESETS - SAVE / LOAD",
                                          "PRESETS",
                                          "blankS",
                                          "AUDIO ON",
                                          "MIDI OUT",
                                          "blankMP",
                                          "MIDI PANIC",
                                          "SATURATION OUT",
                                          "PAN OUT"};
  for (const std::string& name : names) EXPECT_NE(widget(name), nullptr) << name;

  struct Matrix {
    const char* name;
    int columns, rows;
  };
  // Cells are named by column and then row, which makes 64, 8 and 16 toggles, and all of them
  // start off.
  for (const Matrix& m : {Matrix{"GRID-MATRIX", 8, 8}, Matrix{"OCTAVES", 8, 1}, Matrix{"PRESETS", 8, 2}}) {
    for (int c = 0; c < m.columns; ++c) {
      for (int r = 0; r < m.rows; ++r) {
        const std::string cell = VxToggleMatrix::cellName(m.name, c, r);
        ASSERT_NE(toggle(cell), nullptr) << cell;
        EXPECT_FALSE(isOn(cell)) << cell;
      }
    }
  }

  for (const char* name : {"MOUSE", "GRID", "BOUNCE", "VERTICAL", "HORIZONTAL", "DRAG ON", "AUDIO ON",
                           "MIDI OUT", "SATURATION OUT", "PAN OUT", "MIDI PANIC"}) {
    const bool expected = std::string(name) == "MOUSE" || std::string(name) == "AUDIO ON";
    // The cast to VxButton lets one loop read the toggles and the MIDI PANIC push button alike.
    EXPECT_EQ(dynamic_cast<VxButton*>(widget(name))->getValue(), expected) << name;
  }

  // The handles point at the widgets of those names.
  EXPECT_EQ(app_->gridMatrix, widget("GRID-MATRIX"));
  EXPECT_EQ(app_->octaveMatrix, widget("OCTAVES"));
  EXPECT_EQ(app_->presetMatrix, widget("PRESETS"));
  EXPECT_EQ(app_->midiPanicButton, widget("MIDI PANIC"));
  EXPECT_EQ(app_->speedDialer, widget("SPEED-ND"));
  EXPECT_EQ(app_->turntableSizeKnob, widget("TURNTABLESIZE-RS"));
}

// Expected positions are computed from the label heights found at run time, so another font size
// moves the expectations along with the widgets.
TEST_F(Panel, PlacesTheKeyWidgetsWhereTheRulesPutThem) {
  // Row heights come from the panel's fonts: the title (large), headings (medium), small labels.
  const float t = app_->gui->getTitleLabel()->getRect()->height;
  const float m = widget("INTERACTION MODES")->getRect()->height;
  const float s = widget("OCTAVES ")->getRect()->height;
  ASSERT_GT(t, 0.0f);
  ASSERT_GT(m, 0.0f);
  ASSERT_GT(s, 0.0f);
  const float W = 6.0f, H = 10.0f;  // blank.png
  // A row placed down or south starts one spacing (4) below the padded (2) rectangle above it.
  auto below = [](float y, float h, float padding = 2.0f) { return y + h + padding + 4.0f; };
  const float title = 50.0f + 4.0f;
  // The title and a rule 2 high come first: 54 + t + 6 + 2 + 6 puts the first heading at 68 + t.
  const float heading = below(below(title, t), 2.0f);
  // The area under the heading is 20 blank images high, 200 in all, so the knob sits at heading +
  // m + 212.
  const float knob = below(below(heading, m), 20.0f * H);
  // Below the knob come its 30, a rule of 1 and a heading, each followed by 6: the grid starts at
  // knob + m + 49.
  const float grid = below(below(below(knob, 30.0f), 1.0f), m);
  // The rule under the grid and the two captions above the octave switches have no padding.
  const float octaves = below(below(below(below(grid, 214.0f), 1.0f, 0.0f), m, 0.0f), s, 0.0f);
  // The switches are 25 high, the gap half a blank image (5) and the caption s, each followed by
  // 6: octaves + s + 48.
  const float presets = below(below(below(octaves, 25.0f), 0.5f * H), s);
  // Right column: one spacing past the grid's padded edge, then the padded blank image, one more.
  const float column = (824.0f - 2.0f) + (214.0f + 4.0f) + 4.0f - 2.0f + (W + 4.0f) + 4.0f;
  // Toggles in the right column repeat every 23 + 4 = 27, so BOUNCE, two rows down, is 54 below
  // MOUSE, and PAN OUT, three rows down, is 81 below AUDIO ON.
  auto toggleBelow = [&](float y, int rows) { return y + rows * (23.0f + 4.0f); };  // padding 0

  struct Case {
    const char* name;
    float x, y, w, h;
  };
  // The right column works out to x = 1056. The matrix sizes fit cells of 25 set 2 apart: 8 * 25 +
  // 7 * 2 = 214 across, and 2 * 25 + 2 = 52 for the two preset rows.
  const Case cases[] = {
      {"TURNTABLESIZE-RS", 824, knob, 30, 30},
      {"GRID-MATRIX", 824, grid, 214, 214},
      {"MOUSE", column, grid, 23, 23},
      {"BOUNCE", column, toggleBelow(grid, 2), 23, 23},
      {"OCTAVES", 824, octaves, 214, 25},
      {"AUDIO ON", column, octaves, 23, 23},
      {"PAN OUT", column, toggleBelow(octaves, 3), 23, 23},
      {"PRESETS", 824, presets, 214, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VxRectangle* r = widget(c.name)->getRect();
    EXPECT_FLOAT_EQ(r->getX(true), c.x);
    EXPECT_FLOAT_EQ(r->getY(true), c.y);
    EXPECT_FLOAT_EQ(r->width, c.w);
    EXPECT_FLOAT_EQ(r->height, c.h);
  }

  // Every widget lies within the panel, so every one is drawn, captions at the right edge included.
  for (VxWidget* w : app_->gui->getWidgets()) {
    // Hidden widgets are not drawn, so they may lie anywhere.
    if (!w->isVisible()) continue;
    EXPECT_TRUE(w->getRect()->rInside(*app_->gui->getRect())) << w->getName();
  }
}

// Scripts and end-to-end tests click the running program at these spots: each must land well inside
// its switch, clear of the border, or a click there would miss or hit a neighbour.
TEST_F(Panel, TheSpotsClickedFromOutsideLieInsideTheirSwitches) {
  // The margin applies on all four sides: a switch 23 wide at x = 1056 accepts spots from 1059 to
  // 1076.
  constexpr float kClear = 3.0f;
  // The whole table is walked, so a newly added spot is checked without touching this test,
  // provided its name is that of a widget.
  for (const auto& [name, spot] : panel_spots::all()) {
    VxWidget* w = widget(name);
    ASSERT_NE(w, nullptr) << name;
    const VxRectangle* r = w->getRect();
    SCOPED_TRACE(testing::Message() << name << " at " << r->getX(true) << ", " << r->getY(true) << ", "
                                    << r->width << " x " << r->height);
    EXPECT_GE(static_cast<float>(spot.x), r->getX(true) + kClear);
    EXPECT_LE(static_cast<float>(spot.x), r->getX(true) + r->width - kClear);
    EXPECT_GE(static_cast<float>(spot.y), r->getY(true) + kClear);
    EXPECT_LE(static_cast<float>(spot.y), r->getY(true) + r->height - kClear);
  }
}

TEST_F(Panel, ModeTogglesAreExclusiveAndSetTheScanMode) {
  // The path folder is linked in before the sweep is set up. Both line lists must then hold
  // something, or the size comparisons below would also pass with nothing loaded.
  boost::filesystem::create_symlink(test::dataFolderCopy() + "path", data_.file("path"));
  app_->sweep.setup(0);
  ASSERT_FALSE(app_->sweep.verticalLines.empty());
  ASSERT_FALSE(app_->sweep.horizontalLines.empty());
  // Untouched stands for the modes that must leave the sweep exactly as it was before the click.
  enum class Sweep { Untouched, Bounce, Vertical, Horizontal };
  struct Case {
    const char* mode;
    bool mouseMode, gridMode;
    Sweep sweep;
  };
  // MOUSE is on at the start and comes last here, so the first click of each case always arrives
  // from another mode and the second hits the mode that is already on.
  const Case cases[] = {
      {"BOUNCE", false, false, Sweep::Bounce},         {"VERTICAL", false, false, Sweep::Vertical},
      {"HORIZONTAL", false, false, Sweep::Horizontal}, {"GRID", false, true, Sweep::Untouched},
      {"MOUSE", true, false, Sweep::Untouched},
  };
  const char* modes[] = {"MOUSE", "GRID", "BOUNCE", "VERTICAL", "HORIZONTAL"};
  for (const Case& c : cases) {
    // Twice: clicking the mode that is on flips it off, and the handler puts it back on.
    for (int clicks = 1; clicks <= 2; ++clicks) {
      SCOPED_TRACE(std::string(c.mode) + " click " + std::to_string(clicks));
      animate& sweep = app_->sweep;
      // The flag starts at the value that would expose a handler doing nothing: false for BOUNCE,
      // which must set it, and true for the others. VERTICAL and HORIZONTAL must clear it, while
      // GRID and MOUSE must leave it true.
      sweep.bouncing = c.sweep != Sweep::Bounce;
      sweep.activeLines.clear();
      click(c.mode);
      // Exactly one of the five modes may be lit after either click.
      for (const char* other : modes) EXPECT_EQ(isOn(other), std::string(other) == c.mode) << other;
      EXPECT_EQ(app_->mouseMode, c.mouseMode);
      EXPECT_EQ(app_->gridMode, c.gridMode);
      switch (c.sweep) {
        case Sweep::Bounce:
          EXPECT_TRUE(sweep.bouncing);
          break;
        case Sweep::Vertical:
          EXPECT_FALSE(sweep.bouncing);
          EXPECT_EQ(sweep.activeLines.size(), sweep.verticalLines.size());
          break;
        case Sweep::Horizontal:
          EXPECT_FALSE(sweep.bouncing);
          EXPECT_EQ(sweep.activeLines.size(), sweep.horizontalLines.size());
          break;
        case Sweep::Untouched:
          EXPECT_TRUE(sweep.bouncing);
          EXPECT_TRUE(sweep.activeLines.empty());
          break;
      }
    }
  }
}

TEST_F(Panel, AGridCellSelectsOnlyItselfAndLeavingGridClearsIt) {
  click("GRID");
  EXPECT_TRUE(isOn("GRID-MATRIX(0,0)"));
  // Entering grid mode may already have asked for a fade, so the flag is cleared to show that the
  // cell click asks for one itself.
  app_->gridFadePending = false;

  click("GRID-MATRIX(3,5)");
  std::vector<int> expected(64, 0);
  // Cells are stored column by column: column 3, row 5 is index 3 * 8 + 5 = 29.
  expected[3 * 8 + 5] = 1;
  EXPECT_EQ(app_->gridCells, expected);
  EXPECT_TRUE(app_->gridFadePending);
  EXPECT_EQ(app_->lastGridCellName, "GRID-MATRIX(3,5)");
  EXPECT_FALSE(isOn("GRID-MATRIX(0,0)"));

  // Clicking the lit cell again keeps it: the grid is a radio group.
  click("GRID-MATRIX(3,5)");
  EXPECT_EQ(app_->gridCells, expected);
  EXPECT_TRUE(isOn("GRID-MATRIX(3,5)"));

  // GRID again goes back to the first cell and restarts the grid fade.
  app_->gridFadePending = false;
  click("GRID");
  expected.assign(64, 0);
  expected[0] = 1;
  EXPECT_EQ(app_->gridCells, expected);
  EXPECT_TRUE(app_->gridFadePending);
  EXPECT_TRUE(isOn("GRID-MATRIX(0,0)"));
  EXPECT_FALSE(isOn("GRID-MATRIX(3,5)"));

  // Leaving grid mode switches the cell off, clears the grid and releases the sounding notes.
  click("GRID-MATRIX(6,1)");
  // The output is switched on so that leaving grid mode has struck notes to release.
  player().control("MIDI OUT", true);
  // The previous and the current note are the same here, yet each still gets its own release,
  // which is why 16 messages are expected and not 8.
  app_->previousMidiNote = app_->midiNote = 40;
  forgetSent();
  click("VERTICAL");
  EXPECT_FALSE(isOn("GRID-MATRIX(6,1)"));
  EXPECT_EQ(app_->gridCells, std::vector<int>(64, 0));
  EXPECT_FALSE(app_->gridMode);
  // Two notes, previous and current, on eight octaves make 16 note offs.
  ASSERT_EQ(sent().size(), 16u);
  EXPECT_EQ(sent()[0], (Bytes{0x80, 40, 0}));
  // The last release is for the highest octave: 40 + 12 * 7 = 124, still within the MIDI range of
  // 0 to 127.
  EXPECT_EQ(sent()[15], (Bytes{0x80, 40 + 12 * 7, 0}));
}

TEST_F(Panel, OctaveCellsSwitchBanksAndReleaseNotesWhenSwitchedOff) {
  click("OCTAVES(2,0)");
  click("OCTAVES(6,0)");
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_TRUE(app_->forceSoundSwitch);
  // Switching an octave on sends no MIDI; only switching one off releases notes.
  EXPECT_TRUE(sent().empty());

  click("OCTAVES(2,0)");
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0}));
  // MIDI OUT starts off and is not touched in this test, so the release goes out whatever that
  // switch says.
  ASSERT_EQ(sent().size(), 128u);  // every note of channel 1
  EXPECT_EQ(sent()[127], (Bytes{0x80, 127, 0}));
}

TEST_F(Panel, APresetSavedFromTheUpperRowComesBackFromTheLowerRow) {
  click("OCTAVES(0,0)");
  click("OCTAVES(3,0)");
  // The column picks the preset and the row the action: row 0 stores the current octaves, row 1
  // brings them back.
  click("PRESETS(3,0)");
  EXPECT_EQ(app_->presetTable[3], (std::vector<int>{1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(app_->presetTable[2], std::vector<int>(8, 0));

  // The octaves are changed to 3 and 5 first, so the recall has to switch one on, switch one off
  // and leave one alone.
  click("OCTAVES(0,0)");
  click("OCTAVES(5,0)");
  // Both flags are cleared because the octave clicks may have set them; afterwards only the recall
  // can have raised them.
  app_->noteTrigger = false;
  app_->forceSoundSwitch = false;
  click("PRESETS(3,1)");
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{1, 0, 0, 1, 0, 0, 0, 0}));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(isOn(VxToggleMatrix::cellName("OCTAVES", i, 0)), i == 0 || i == 3) << i;
  EXPECT_TRUE(app_->noteTrigger);
  EXPECT_TRUE(app_->forceSoundSwitch);
  // Both rows are one radio group.
  EXPECT_TRUE(isOn("PRESETS(3,1)"));
  EXPECT_FALSE(isOn("PRESETS(3,0)"));
  // A click in the upper row, which stores preset 1, must also put out the light in the lower row.
  click("PRESETS(1,0)");
  EXPECT_FALSE(isOn("PRESETS(3,1)"));
}

TEST_F(Panel, RecallRaisesEachOctaveCellsOwnEvent) {
  // Octaves 2 and 5 are the zeros. They were off before the recall too, so the 256 releases below
  // show that an event is raised even for a cell whose state does not change.
  app_->presetTable[1] = {1, 1, 0, 1, 1, 0, 1, 1};
  // Any value other than 0 should light the cell; the 2 makes it possible to tell the stored
  // preset from the cell's own 1.
  app_->presetTable[4] = {2, 0, 0, 0, 0, 0, 0, 0};

  click("PRESETS(1,1)");
  EXPECT_EQ(app_->octaveStates, app_->presetTable[1]);
  ASSERT_EQ(sent().size(), 2u * 128u);  // one release of every note per octave that is off
  for (const Bytes& b : sent()) EXPECT_EQ(b[0], 0x80);

  // The cell's event stores what the cell shows: on is 1. The preset itself keeps its 2.
  click("PRESETS(4,1)");
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(app_->presetTable[4][0], 2);
}

TEST_F(Panel, AudioOnAgainStaysSilentUntilTheNextChangeOfColourOctaveOrPreset) {
  // The players are numbered bank * 14 + sound, so 28 files cover banks 0 and 1, the two loaded
  // below.
  writeSounds(28);
  setUpBank();
  for (int b : {0, 1}) {
    app_->loadOctaveBank(b);
    // The banks are marked as loaded by hand, since this test loads them directly.
    app_->octavesLoaded[b] = 1;
  }
  // Decoding has to be finished before the frames run, or a silent player might only mean that its
  // sound was not ready.
  finishDecoding();
  app_->painting.allocate(805, 800, platform::ImageType::Colour);
  app_->targetVolume = 0.8f;
  app_->soundReady = true;
  app_->presetTable[2] = {1, 0, 0, 0, 0, 0, 0, 0};
  // Taking all three values from one reference colour makes the match land on that index, and the
  // index is also the sound's number within its bank: colour 7 plays sound 7.
  auto showColour = [this](int index) {
    app_->hueDegrees = kReferenceColours[index].hue;
    app_->matchSaturation = kReferenceColours[index].saturation;
    app_->brightnessPercent = kReferenceColours[index].brightness;
  };
  // All 112 players are looked at, 14 in each of 8 banks, so a sound left running in another bank
  // is noticed.
  auto playing = [this] {
    std::vector<int> out;
    for (int n = 0; n < 112; ++n)
      if (app_->soundPlayers[n].isPlaying()) out.push_back(n);
    return out;
  };
  // The time is shared by all cases and only grows, a quarter of a second per frame, so no case
  // sees the clock go backwards.
  double seconds = 30.0;
  auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      clock_.setSeconds(seconds += 0.25);
      app_->playOrSilence();
    }
  };

  struct Case {
    const char* change;
    std::function<void()> make;
    std::vector<int> sounding;  // players bank * 14 + sound
  };
  // Each case starts with sound 4 in bank 0. The added octave brings in player 14 + 4 = 18 as
  // well. The recalled preset switches on the same single octave as before, so it is the recall
  // itself, not a different set of octaves, that restarts sound 4.
  const Case cases[] = {
      {"the matched colour", [&] { showColour(7); }, {7}},
      {"an octave switched on", [&] { click("OCTAVES(1,0)"); }, {4, 14 + 4}},
      {"a preset recalled", [&] { click("PRESETS(2,1)"); }, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Sound 4 playing in bank 0 alone, its crossfade over.
    for (int i = 0; i < 8; ++i) player().control(VxToggleMatrix::cellName("OCTAVES", i, 0), i == 0);
    // The colour goes back to 4 because the first case leaves it at 7.
    showColour(4);
    // Four frames are one second of clock time, which lets the crossfade finish before the sound
    // is switched off.
    frames(4);
    ASSERT_EQ(playing(), std::vector<int>{4});

    // AUDIO ON is lit from the start and each case leaves it lit, so this click switches it off.
    click("AUDIO ON");
    ASSERT_FALSE(app_->soundReady);
    frames(2);
    EXPECT_TRUE(playing().empty());

    // On again over the same colour: silence, frame after frame.
    click("AUDIO ON");
    ASSERT_TRUE(app_->soundReady);
    // A forced switch left pending here would start the sound in the next frame, without any
    // change of colour, octave or preset.
    EXPECT_FALSE(app_->forceSoundSwitch);
    frames(8);
    EXPECT_TRUE(playing().empty());

    c.make();
    frames(1);
    EXPECT_EQ(playing(), c.sounding);
  }
}

TEST_F(Panel, MidiSwitchesAndPanic) {
  struct Case {
    const char* name;
    bool ofApp::*flag;
  };
  // Pointers to members let one loop pair each switch with its flag. All four start off, so one
  // click must set the flag, and MIDI OUT stays on for the steps that follow.
  for (const Case& c : {Case{"MIDI OUT", &ofApp::midiOutOn}, Case{"SATURATION OUT", &ofApp::saturationOut},
                        Case{"PAN OUT", &ofApp::panOut}, Case{"DRAG ON", &ofApp::dragOn}}) {
    click(c.name);
    EXPECT_TRUE((*app_).*c.flag) << c.name;
  }

  // Switching the output off releases the notes it struck, on every octave.
  app_->previousMidiNote = 50;
  app_->midiNote = 52;
  forgetSent();
  click("MIDI OUT");
  EXPECT_FALSE(app_->midiOutOn);
  // The previous and the current note alternate, octave by octave: 2 * 8 = 16 releases.
  ASSERT_EQ(sent().size(), 16u);
  EXPECT_EQ(sent()[0], (Bytes{0x80, 50, 0}));
  EXPECT_EQ(sent()[1], (Bytes{0x80, 52, 0}));
  forgetSent();
  // Switching the output back on has nothing to release.
  click("MIDI OUT");
  EXPECT_TRUE(sent().empty());

  // Panic on the press only: every note of every channel, once.
  VxWidget* panic = widget("MIDI PANIC");
  const float x = panic->getRect()->getX(true) + 7.0f;
  const float y = panic->getRect()->getY(true) + 7.0f;
  forgetSent();
  // The press and the release are sent separately here so that the messages can be counted between
  // them.
  platform::input::mousePressed(x, y, 0);
  ASSERT_EQ(sent().size(), 16u * 128u);
  // The low four bits of the status byte hold the channel counted from 0, so 0x8F is a note off on
  // channel 16, the last one.
  EXPECT_EQ(sent().back(), (Bytes{0x8F, 127, 0}));
  platform::input::mouseReleased(x, y, 0);
  EXPECT_EQ(sent().size(), 16u * 128u);
}

TEST_F(Panel, KnobsAndDialersShareTheirFloats) {
  // A press left of a knob's centre, on its ring, turns it to a quarter of its range.
  auto pressLeftOf = [](VxWidget* knob) {
    const VxRectangle* r = knob->getRect();
    // The press has to land on the ring, away from the centre: for a knob 30 wide this is 11.25
    // left of the middle.
    const float x = r->getX(true) + r->getHalfWidth() - 0.375f * r->width;
    const float y = r->getY(true) + r->getHalfHeight();
    platform::input::mousePressed(x, y, 0);
    platform::input::mouseReleased(x, y, 0);
  };
  // Pointer mode is set explicitly so that the check after the knobs can tell whether one of their
  // events changed the mode.
  player().control("MOUSE", true);
  pressLeftOf(widget("TURNTABLESIZE-RS"));
  // The range is 1 to 100, so a quarter turn gives 1 + 0.25 * 99 = 25.75. The tolerance allows for
  // the angle the knob reads from the pointer.
  EXPECT_NEAR(app_->turntableSize, 1.0f + 0.25f * 99.0f, 0.5f);
  pressLeftOf(widget("DRAGAMOUNT-RS"));
  EXPECT_NEAR(app_->dragAmount, 0.25f, 0.01f);
  pressLeftOf(widget("SPEED-RS"));
  EXPECT_NEAR(app_->speed, 0.25f, 0.01f);
  // The speed also sets how far the sweep moves per step: 0.25 gives 0.0001875.
  EXPECT_FLOAT_EQ(app_->sweep.phaseStep, app_->speed * 0.00075f);
  EXPECT_TRUE(app_->mouseMode);  // the knobs' events change nothing else

  // The knob wrote the shared float; the dialer's text is compared only after an update has let it
  // pick up the new value.
  app_->gui->update();
  // 25.75 is shown rounded, with its sign and three digits.
  EXPECT_EQ(app_->turntableSizeDialer->getText(), "+026");

  // The speed dialer's event sets the sweep's step too.
  player().control("SPEED-ND", 0.5f);
  EXPECT_FLOAT_EQ(app_->sweep.phaseStep, 0.5f * 0.00075f);
}

// The name supplies the column and the row and the toggle in the event supplies the third value,
// so this works on an application without a panel.
TEST(PanelCellNames, DecodeColumnRowAndValue) {
  struct Case {
    const char* name;
    bool on;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"GRID-MATRIX(3,5)", true, {3, 5, 1}},
      {"OCTAVES(7,0)", false, {7, 0, 0}},
      {"PRESETS(0,1)", true, {0, 1, 1}},
  };
  ofApp app;
  for (const Case& c : cases) {
    VxToggle cell(c.name, c.on, 25, 25);
    VxEventArgs args(&cell);
    EXPECT_EQ(app.getToggleMatrixValues(c.name, args), c.expected) << c.name;
  }
}

namespace {

// The whole application in a window, its data folder the test program's copy (linked file by file)
// with a presets file of our own.
class StartUpApp : public ofApp {
 public:
  explicit StartUpApp(std::string root) : root_(std::move(root)) {}
  // The data root has to be set before anything is read, since setupFromDataFolder loads from it.
  void setup() override {
    platform::setDataPathRoot(root_);
    setupFromDataFolder();
  }

 private:
  std::string root_;
};

// Each test gets a folder of its own, with links to the shared data and a presets file written
// here, so what the application saves on quitting can be read back from it.
class PanelAtStartUp : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = boost::filesystem;
    for (const auto& entry : fs::directory_iterator(test::dataFolderCopy())) {
      fs::create_symlink(entry.path(), data_.file(entry.path().filename().string()));
    }
    std::string presets = "<presets>";
    for (int p = 0; p < 8; ++p) {
      presets += "<octaves>";
      for (int b = 0; b < 8; ++b) {
        // Only preset 0 has anything in it, octaves 1 and 3, so the state after start-up shows
        // which preset was recalled.
        const bool on = p == 0 && (b == 1 || b == 3);
        presets +=
            "<octave" + std::to_string(b) + ">" + (on ? "1" : "0") + "</octave" + std::to_string(b) + ">";
      }
      presets += "</octaves>";
    }
    data_.write("presets.xml", presets + "</presets>");

    // The manual clock is installed before the application is built, so the loading time can be
    // passed by setting the clock instead of waiting.
    platform::setClock(&clock_);
    app_ = std::make_unique<StartUpApp>(data_.path() + "/");
    // The recording backend goes in before start, so start-up and the clicks that follow talk to
    // it and not to a MIDI device.
    app_->midiOut.setBackend(std::make_unique<test::RecordingMidiBackend>());
    platform::WindowSettings settings;
    settings.frameRateCap = 0;
    runner_ = std::make_unique<platform::AppRunner>(*app_, settings);
  }
  void TearDown() override {
    // The runner was given a reference to the application, so it has to go first.
    runner_.reset();
    app_.reset();
  }

  bool isOn(const std::string& name) const {
    auto* t = dynamic_cast<VxToggle*>(app_->gui->getWidget(name));
    // A missing widget, or one that is not a toggle, counts as off.
    return t && t->getValue();
  }

  // Members are destroyed in reverse order, so the folder outlives the clock, the platform state
  // and the application that uses its files.
  test::TempDir data_;
  platform::ManualClock clock_;
  platform::PlatformScope scope_;  // ends before the clock it was given, after the window
  test::ScopedRecordingSound sound_;
  std::unique_ptr<StartUpApp> app_;
  std::unique_ptr<platform::AppRunner> runner_;
};

}  // namespace

TEST_F(PanelAtStartUp, PresetZeroIsRecalledHiddenShownAfterLoadingAndTheSavedPresetsOutliveThePanel) {
  {
    test::CoutCapture quiet;
    ASSERT_TRUE(runner_->start());
  }
  ASSERT_TRUE(app_->gui);
  EXPECT_FALSE(app_->gui->isEnabled());  // hidden for the loading phase
  EXPECT_FALSE(app_->gui->getDrawBack());
  EXPECT_EQ(app_->octaveStates, (std::vector<int>{0, 1, 0, 1, 0, 0, 0, 0}));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(isOn(VxToggleMatrix::cellName("OCTAVES", i, 0)), i == 1 || i == 3) << i;
  EXPECT_TRUE(isOn("PRESETS(0,1)"));
  // The recall at start-up asks for a note just as a click on the preset would.
  EXPECT_TRUE(app_->noteTrigger);
  EXPECT_FLOAT_EQ(app_->gui->getRect()->height, 800.0f);

  // A hidden panel takes no clicks.
  VxWidget* midiOut = app_->gui->getWidget("MIDI OUT");
  const float x = midiOut->getRect()->getX(true) + 11.0f;
  const float y = midiOut->getRect()->getY(true) + 11.0f;
  // This spot is inside the switch and is clicked again once the panel is shown, so only the
  // hidden state can explain why nothing happens now.
  platform::input::mousePressed(x, y, 0);
  platform::input::mouseReleased(x, y, 0);
  EXPECT_FALSE(app_->midiOutOn);

  // One jump of the clock past ten seconds is enough for the next frame to end the loading phase.
  clock_.setMillis(10001.0);
  {
    test::CoutCapture quiet;
    ASSERT_TRUE(runner_->frame());
  }
  EXPECT_TRUE(app_->gui->isEnabled());
  {
    test::CoutCapture quiet;
    // The panel is enabled in the course of the first frame; the second gives it a whole frame to
    // be drawn in before pixels are read.
    ASSERT_TRUE(runner_->frame());
  }
  // Drawn over the application: MOUSE is on (filled light), GRID off (darkened background).
  auto centre = [&](const std::string& name) {
    const VxRectangle* r = app_->gui->getWidget(name)->getRect();
    // One pixel from the middle of a switch tells its fill, well away from the border.
    return runner_->readPixels(static_cast<int>(r->getX(true) + r->getHalfWidth()),
                               static_cast<int>(r->getY(true) + r->getHalfHeight()), 1, 1);
  };
  const std::vector<std::uint8_t> on = centre("MOUSE");
  const std::vector<std::uint8_t> off = centre("GRID");
  const platform::Colour& back = app_->backgroundColour;
  const int background[3] = {back.r, back.g, back.b};
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(on[c], 200) << c;
    // The darkening is checked against the application's own background colour, channel by
    // channel, so the test does not depend on one fixed colour.
    EXPECT_LT(off[c], background[c]) << c;
  }
  platform::input::mousePressed(x, y, 0);
  platform::input::mouseReleased(x, y, 0);
  EXPECT_TRUE(app_->midiOutOn);

  // Store the octaves into preset 5, then quit: the panel goes, the presets are written.
  VxWidget* save = app_->gui->getWidget("PRESETS(5,0)");
  const float sx = save->getRect()->getX(true) + 12.0f;
  const float sy = save->getRect()->getY(true) + 12.0f;
  platform::input::mousePressed(sx, sy, 0);
  // The octaves on show are still those of preset 0, so preset 5 must become a copy of it.
  platform::input::mouseReleased(sx, sy, 0);
  {
    test::CoutCapture quiet;
    // Finishing the run takes the panel down and writes the file, so the file is read only after
    // this.
    runner_->finish();
  }
  EXPECT_FALSE(app_->gui);
  const std::string written = data_.read("presets.xml");
  std::vector<std::string> octaves;
  for (std::size_t at = written.find("<octaves>"); at != std::string::npos;
       at = written.find("<octaves>", at + 1)) {
    // Each piece runs from its opening tag up to its closing tag, so the pieces come out in preset
    // order and can be compared as text.
    octaves.push_back(written.substr(at, written.find("</octaves>", at) - at));
  }
  ASSERT_EQ(octaves.size(), 8u);
  EXPECT_EQ(octaves[5], octaves[0]);
  // Equality alone would also hold if both presets had been written empty; finding octave 3
  // switched on rules that out.
  EXPECT_NE(octaves[5].find("<octave3>1</octave3>"), std::string::npos);
}
