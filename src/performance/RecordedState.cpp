// Sections, in order: how one kind of field is read and written (switches, octaves, paths, knobs);
// the table of fields, in the order a performance writes them (the start, the player's files and
// the painting or video or camera, the switches and mode, the knobs and dialers, the scan point,
// what MIDI left sounding, what is sounding); finding a field by its keyword.

#include "src/performance/RecordedState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/core/MathUtil.h"
#include "platform/core/Strings.h"
#include "platform/sound/SoundPlayer.h"
#include "src/app/ofApp.h"
#include "src/instrument/InstrumentSizes.h"
#include "src/instrument/ProgramTime.h"
#include "src/panel/PanelNames.h"
#include "ui/VxToggle.h"
#include "ui/VxToggleMatrix.h"

namespace {

using performance_lines::line;
using performance_lines::LineReader;
using performance_lines::number;
using performance_lines::onOff;
using State = PerformanceState;

// Does nothing without a panel, or when the widget found is not a VxToggle: dynamic_cast gives
// null for a null pointer as for another type.
void setToggle(ofApp& app, const std::string& name, bool on) {
  if (auto* t = dynamic_cast<VxToggle*>(app.gui ? app.gui->getWidget(name) : nullptr)) t->setValue(on);
}

std::vector<std::string> bits(const std::array<int, kOctaveBanks>& b) {
  std::vector<std::string> v;
  for (int x : b) v.push_back(number(x));
  return v;
}

// A path a line cannot hold is left out: the data folder's stands.
void writePath(std::string& t, const char* key, const std::string& path) {
  // A line break inside the path would end the line early, and the rest would be read as a line of
  // its own.
  if (!path.empty() && path.find_first_of("\r\n") == std::string::npos) line(t, key, {path});
}

bool readPath(LineReader& in, std::string& path, const char* what) {
  const std::vector<std::string>& w = in.words();
  // The list includes the keyword, so fewer than two words means that no path follows it.
  if (w.size() < 2) return in.fail(what);
  path.clear();
  // The line was split at blanks, so a path with spaces arrives as several words and is joined
  // again: `painting My Pictures/a.png` gives "My Pictures/a.png". This goes through words() and
  // leaves the reader's position alone, which is why done() is not asked afterwards.
  for (std::size_t i = 1; i < w.size(); ++i) path += (path.empty() ? "" : " ") + w[i];
  return true;
}

// A switch of the panel kept as on or off, in the field the switch's event sets.
#define SWITCH_ROW(key, field, member, widget)                                                     \
  RecordedField {                                                                                  \
    {key}, [](LineReader& in, State& s) { return in.flag(s.field, "on or off") && in.done(); },    \
        [](const State& s, std::string& t) { line(t, key, {onOff(s.field)}); },                    \
        [](const ofApp& app, State& s) { s.field = app.member; }, [](ofApp& app, const State& s) { \
          app.member = s.field;                                                                    \
          setToggle(app, widget, s.field);                                                         \
        }                                                                                          \
  }

// A knob's value, kept as a number.
// A knob's and dialer's value, within the control's range (as dragging it keeps it).
#define VALUE_ROW(key, field, member, what, low, high)                                              \
  RecordedField {                                                                                   \
    {key}, [](LineReader& in, State& s) { return in.real(s.field, what, low, high) && in.done(); }, \
        [](const State& s, std::string& t) { line(t, key, {number(s.field)}); },                    \
        [](const ofApp& app, State& s) { s.field = app.member; },                                   \
        [](ofApp& app, const State& s) { app.member = s.field; }                                    \
  }

// Each row has its keywords, then four functions: read a line into the state, write the state as
// lines, take the field from the running app, and put it back into the app. The last is nullptr
// where something else must load the field first. The order of the rows matters beyond the look of
// the file: the grid and sweep rows build on what the mode and speed rows have set.
const std::vector<RecordedField> kFields = {
    {{"start"},
     [](LineReader& in, State& s) {
       // The upper limit is the latest time a performance can have, so a larger start is refused
       // here with the line's number.
       return in.real(s.startSeconds, "the seconds it starts at, 0 to 10000000", 0.0,
                      kPerformanceLatestSeconds) &&
              in.done();
     },
     [](const State& s, std::string& t) { line(t, "start", {number(s.startSeconds)}); },
     [](const ofApp& app, State& s) { s.startSeconds = app.frameSeconds; },
     [](ofApp& app, const State& s) {
       // Both clocks are set from the same seconds, so code that reads milliseconds and code that
       // reads seconds start from one moment.
       app.frameSeconds = s.startSeconds;
       app.elapsedMillis = wholeMillis(s.startSeconds);
     }},
    {{"loading"},
     [](LineReader& in, State& s) { return in.flag(s.loading, "on or off") && in.done(); },
     [](const State& s, std::string& t) { line(t, "loading", {onOff(s.loading)}); },
     [](const ofApp& app, State& s) { s.loading = app.loading; },
     [](ofApp& app, const State& s) {
       // toggleVisible() flips the panel, so it may run only when the phase really changes, and
       // the comparison must come before app.loading is overwritten.
       if (app.loading != s.loading && app.gui) app.gui->toggleVisible();
       app.loading = s.loading;
     }},
    {{"octaves"},
     [](LineReader& in, State& s) { return performance_lines::readOctaves(in, s.octaves) && in.done(); },
     [](const State& s, std::string& t) { line(t, "octaves", bits(s.octaves)); },
     [](const ofApp& app, State& s) {
       // The app's list may be shorter than kOctaveBanks; a bank it lacks keeps the state's value,
       // 0 in a fresh state.
       for (int b = 0; b < kOctaveBanks && b < static_cast<int>(app.octaveStates.size()); ++b)
         s.octaves[b] = app.octaveStates[b];
     },
     [](ofApp& app, const State& s) {
       // assign() leaves exactly kOctaveBanks entries whatever the list's size was, and the
       // panel's switches are then set to match.
       app.octaveStates.assign(s.octaves.begin(), s.octaves.end());
       for (int b = 0; b < kOctaveBanks; ++b)
         setToggle(app, VxToggleMatrix::cellName(kOctavesMatrix, b, 0), s.octaves[b] != 0);
     }},
    {{"preset"},
     [](LineReader& in, State& s) {
       // One line holds one preset: its number, then a switch for each bank. A second line for the
       // same number replaces the first.
       int p = 0;
       if (!in.integer(p, "a preset number " + platform::rangeText(0, kPresetCount - 1), 0, kPresetCount - 1))
         return false;
       // A single preset line is enough to set this. Presets without a line then stay all zeros,
       // and applying the state replaces the app's whole table with them.
       s.presetsGiven = true;
       return performance_lines::readOctaves(in, s.presets[static_cast<std::size_t>(p)]) && in.done();
     },
     [](const State& s, std::string& t) {
       // Without presets nothing is written, and the file read back leaves the data folder's table
       // standing too.
       if (!s.presetsGiven) return;
       for (int p = 0; p < kPresetCount; ++p) {
         std::vector<std::string> v = {number(p)};
         for (const std::string& b : bits(s.presets[static_cast<std::size_t>(p)])) v.push_back(b);
         line(t, "preset", v);
       }
     },
     [](const ofApp& app, State& s) {
       s.presetsGiven = true;
       for (int p = 0; p < kPresetCount && p < static_cast<int>(app.presetTable.size()); ++p) {
         for (int b = 0; b < kOctaveBanks && b < static_cast<int>(app.presetTable[p].size()); ++b)
           s.presets[p][b] = app.presetTable[p][b];
       }
     },
     [](ofApp& app, const State& s) {
       if (!s.presetsGiven) return;
       // The table is rebuilt at its full size first, so the rows indexed below exist whatever the
       // app held before.
       app.presetTable.assign(kPresetCount, std::vector<int>(kOctaveBanks, 0));
       for (int p = 0; p < kPresetCount; ++p)
         app.presetTable[p].assign(s.presets[p].begin(), s.presets[p].end());
     }},
    // The player's own picture and sounds are loaded before the state is applied (a session at
    // start-up, a render before its first frame): loading takes the data folder's place, and may
    // be refused.
    {{"painting"},
     [](LineReader& in, State& s) { return readPath(in, s.painting, "the painting's path"); },
     [](const State& s, std::string& t) { writePath(t, "painting", s.painting); },
     [](const ofApp& app, State& s) { s.painting = app.playerFiles.picture(); },
     nullptr},
    // A video painting's frame when the performance began: a render shows that very frame until the
    // first frame line names the next.
    {{"videoframe"},
     [](LineReader& in, State& s) {
       // A double is exact for whole numbers up to 2^53, about 9.0e15, and the limit of one day is
       // 8.64e13 nanoseconds, so reading the time as a real loses no nanosecond.
       double nanos = 0.0;
       // The value and the end of the line are both checked before the state is touched, so a
       // refused line leaves videoNanos as it was.
       if (!in.real(nanos, "the video frame's time in nanoseconds", 0.0, 86400e9) || !in.done()) return false;
       s.videoNanos = static_cast<std::int64_t>(std::llround(nanos));
       return true;
     },
     [](const State& s, std::string& t) {
       // Frame time 0 is a real frame, the video's first, so only a negative value counts as no
       // video and writes no line.
       if (s.videoNanos >= 0) line(t, "videoframe", {std::to_string(s.videoNanos)});
     },
     [](const ofApp& app, State& s) { s.videoNanos = app.livePainting.mediaNanos(); },
     [](ofApp& app, const State& s) {
       if (s.videoNanos >= 0) app.livePainting.showRecordedFrame(s.videoNanos);
     }},
    // A camera as the painting: a session starts with it again.
    {{"camera"},
     [](LineReader& in, State& s) {
       // The keyword alone says that a camera was the painting, so unlike a path an empty name is
       // accepted here and kept apart from "no camera" by this flag.
       s.cameraGiven = true;
       s.camera.clear();
       const std::vector<std::string>& w = in.words();
       for (std::size_t i = 1; i < w.size(); ++i) s.camera += (s.camera.empty() ? "" : " ") + w[i];
       return true;
     },
     [](const State& s, std::string& t) {
       if (s.cameraGiven && s.camera.find_first_of("\r\n") == std::string::npos)
         line(t, "camera", {s.camera});
     },
     [](const ofApp& app, State& s) {
       s.camera = app.livePainting.camera();
       // When taken from the app it is the other way round: an empty name means that no camera is
       // in use.
       s.cameraGiven = !s.camera.empty();
     },
     nullptr},
    {{"soundsfolder"},
     [](LineReader& in, State& s) { return readPath(in, s.soundsFolder, "the sounds folder's path"); },
     [](const State& s, std::string& t) { writePath(t, "soundsfolder", s.soundsFolder); },
     [](const ofApp& app, State& s) { s.soundsFolder = app.playerFiles.soundsFolder(); },
     nullptr},
    {{"mode"},
     [](LineReader& in, State& s) {
       // more() is asked first so that words()[1] exists. Nothing has been read yet, so that word
       // is also the one fail() quotes.
       if (!in.more() || !performance_lines::knownMode(in.words()[1]))
         return in.fail("pointer, grid, bounce, vertical or horizontal");
       // This cannot fail after the check above, so it needs no description of what was expected.
       in.word(s.mode, "");
       return in.done();
     },
     [](const State& s, std::string& t) { line(t, "mode", {s.mode}); },
     [](const ofApp& app, State& s) { s.mode = app.scanModeName(); },
     [](ofApp& app, const State& s) {
       // Both flags are false for bounce, vertical and horizontal, which the sweep carries out.
       // The five switches are set from the one name, so exactly one shows as on.
       app.mouseMode = s.mode == "pointer";
       app.gridMode = s.mode == "grid";
       setToggle(app, "MOUSE", app.mouseMode);
       setToggle(app, "GRID", app.gridMode);
       setToggle(app, "BOUNCE", s.mode == "bounce");
       setToggle(app, "VERTICAL", s.mode == "vertical");
       setToggle(app, "HORIZONTAL", s.mode == "horizontal");
       // These calls come before the sweep and bounce rows, so the phase, step, position and
       // velocity recorded there are the ones that stand. In pointer and grid mode the sweep is
       // left as it is.
       if (s.mode == "vertical") app.sweep.verticalMode();
       if (s.mode == "horizontal") app.sweep.horizontalMode();
       if (s.mode == "bounce") app.sweep.bounceMode();
     }},
    // What the switch shows: sound off for the loading phase leaves it on.
    {{"audio"},
     [](LineReader& in, State& s) { return in.flag(s.audio, "on or off") && in.done(); },
     [](const State& s, std::string& t) { line(t, "audio", {onOff(s.audio)}); },
     [](const ofApp& app, State& s) {
       // The switch is asked before soundReady because the two differ while loading; soundReady
       // stands in only when there is no switch.
       s.audio = app.audioOnToggle ? app.audioOnToggle->getValue() : app.soundReady;
     },
     [](ofApp& app, const State& s) {
       // With audio on and loading on, soundReady becomes false while the switch still shows on.
       // The state's own loading value is used, so this does not depend on the loading row having
       // been applied.
       app.soundReady = s.audio && !s.loading;
       setToggle(app, "AUDIO ON", s.audio);
     }},
    SWITCH_ROW("midi", midi, midiOutOn, "MIDI OUT"),
    SWITCH_ROW("saturation", saturation, saturationOut, "SATURATION OUT"),
    SWITCH_ROW("pan", pan, panOut, "PAN OUT"),
    SWITCH_ROW("drag", drag, dragOn, "DRAG ON"),
    VALUE_ROW("size", iconSize, turntableSize, "the icon size, 1 to 100", 1.0, 100.0),
    VALUE_ROW("dragamount", dragAmount, dragAmount, "the drag value, 0 to 1", 0.0, 1.0),
    {{"speed"},
     [](LineReader& in, State& s) {
       return in.real(s.speed, "the sweep speed, 0 to 1", 0.0, 1.0) && in.done();
     },
     [](const State& s, std::string& t) { line(t, "speed", {number(s.speed)}); },
     [](const ofApp& app, State& s) { s.speed = app.speed; },
     [](ofApp& app, const State& s) {
       // Speed has a row of its own because setting app.speed is not enough: the sweep keeps its
       // own step, which has to be given to it as well. A recorded sweep line then replaces that
       // step.
       app.speed = s.speed;
       app.sweep.setSpeed(platform::mapLinear(app.speed, 0.0f, 1.0f, 0.0f, kSweepStepAtFullSpeed, false));
     }},
    {{"grid"},
     [](LineReader& in, State& s) {
       const std::string cells = platform::rangeText(0, kGridSide - 1);
       return in.integer(s.gridColumn, "a grid column " + cells, 0, kGridSide - 1) &&
              in.integer(s.gridRow, "a grid row " + cells, 0, kGridSide - 1) && in.done();
     },
     [](const State& s, std::string& t) {
       line(t, "grid", {number(s.gridColumn), number(s.gridRow)});
     },
     [](const ofApp& app, State& s) {
       // Cells are stored column by column, so the index is column x kGridSide + row, and dividing
       // undoes it: on a grid 8 cells wide, cell 19 is column 2, row 3. If several cells were lit
       // the last would count; if none is, the state's column and row stay.
       for (int c = 0; c < kGridCells; ++c) {
         if (app.gridCells[c] != 0) s.gridColumn = c / kGridSide, s.gridRow = c % kGridSide;
       }
       // The name of the last cell chosen wins over the lit cells, because outside grid mode no
       // cell may be lit and the choice would otherwise be lost. The clamp keeps both numbers
       // within what the reader accepts and what applying them uses as an index.
       if (const VxToggleMatrix::Cell cell = VxToggleMatrix::cellOf(app.lastGridCellName);
           cell.matrix == kGridMatrix) {
         s.gridColumn = std::clamp(cell.column, 0, kGridSide - 1);
         s.gridRow = std::clamp(cell.row, 0, kGridSide - 1);
       }
     },
     // After the mode: a cell is lit only in grid mode.
     [](ofApp& app, const State& s) {
       // The old cell's switch is turned off while its name is still known; the next line
       // overwrites that name.
       setToggle(app, app.lastGridCellName, false);
       app.lastGridCellName = VxToggleMatrix::cellName(kGridMatrix, s.gridColumn, s.gridRow);
       // Clearing all cells first leaves at most one lit. Outside grid mode none is, but
       // lastGridCellName still remembers the cell.
       app.gridCells.assign(kGridCells, 0);
       if (app.gridMode) {
         app.gridCells[s.gridColumn * kGridSide + s.gridRow] = 1;
         setToggle(app, app.lastGridCellName, true);
       }
     }},
    // After the mode and the speed, which set the sweep's own.
    {{"sweep"},
     [](LineReader& in, State& s) {
       // The flag records that the line was there, since a phase and a step of 0 are values like
       // others and could not tell.
       s.sweepGiven = true;
       return in.real(s.sweepPhase, "the sweep's phase") &&
              in.real(s.sweepStep, "the sweep's step per frame") && in.done();
     },
     [](const State& s, std::string& t) {
       if (s.sweepGiven) line(t, "sweep", {number(s.sweepPhase), number(s.sweepStep)});
     },
     [](const ofApp& app, State& s) {
       s.sweepGiven = true;
       s.sweepPhase = app.sweep.phase;
       s.sweepStep = app.sweep.phaseStep;
     },
     [](ofApp& app, const State& s) {
       // Without a sweep line, the phase and step that the mode and speed rows left in the sweep
       // stand.
       if (!s.sweepGiven) return;
       app.sweep.phase = s.sweepPhase;
       app.sweep.phaseStep = s.sweepStep;
     }},
    {{"bounce"},
     [](LineReader& in, State& s) {
       // The point bounces within the painting; its speed and the pointer's last place within what
       // the scan's coordinates take.
       const long big = 1000000;
       const std::string fast = platform::rangeText(-big, big);
       // All seven words are required even when bouncing is off, and the writer puts them all in
       // each time. The position may lie on the painting's far edge: both limits are included.
       return in.flag(s.bouncing, "on or off") &&
              in.real(s.bounceX, "the bounce x, " + platform::rangeText(0, kPaintingWidth), 0.0,
                      kPaintingWidth) &&
              in.real(s.bounceY, "the bounce y, " + platform::rangeText(0, kPaintingHeight), 0.0,
                      kPaintingHeight) &&
              in.real(s.velocityX, "the bounce velocity x, " + fast, -big, big) &&
              in.real(s.velocityY, "the bounce velocity y, " + fast, -big, big) &&
              in.real(s.lastDragX, "the last drag x, " + fast, -big, big) &&
              in.real(s.lastDragY, "the last drag y, " + fast, -big, big) && in.done();
     },
     [](const State& s, std::string& t) {
       line(t, "bounce",
            {onOff(s.bouncing), number(s.bounceX), number(s.bounceY), number(s.velocityX),
             number(s.velocityY), number(s.lastDragX), number(s.lastDragY)});
     },
     [](const ofApp& app, State& s) {
       s.bouncing = app.sweep.bouncing;
       s.bounceX = app.sweep.bounceX, s.bounceY = app.sweep.bounceY;
       s.velocityX = app.sweep.velocityX, s.velocityY = app.sweep.velocityY;
       s.lastDragX = app.sweep.lastDragX, s.lastDragY = app.sweep.lastDragY;
     },
     [](ofApp& app, const State& s) {
       // The point's place and speed are put straight into the sweep, so a bounce goes on in the
       // same direction from where it was.
       app.sweep.bouncing = s.bouncing;
       app.sweep.bounceX = s.bounceX, app.sweep.bounceY = s.bounceY;
       app.sweep.velocityX = s.velocityX, app.sweep.velocityY = s.velocityY;
       app.sweep.lastDragX = s.lastDragX, app.sweep.lastDragY = s.lastDragY;
     }},
    {{"scan"},
     [](LineReader& in, State& s) {
       s.scanGiven = true;
       // The scan point and the pointer may lie outside the painting, so negative values are
       // accepted; the limit keeps them well within an int.
       const long big = 1000000;
       return in.integer(s.scanX, "the scan x", -big, big) && in.integer(s.scanY, "the scan y", -big, big) &&
              in.integer(s.lastSampleX, "the last sampled x", -big, big) &&
              in.integer(s.lastSampleY, "the last sampled y", -big, big) &&
              in.integer(s.lastPointerY, "the last pointer y", -big, big) && in.done();
     },
     [](const State& s, std::string& t) {
       // The flag keeps a state without a scan point from being written as one at 0, 0.
       if (s.scanGiven) {
         line(t, "scan",
              {number(s.scanX), number(s.scanY), number(s.lastSampleX), number(s.lastSampleY),
               number(s.lastPointerY)});
       }
     },
     [](const ofApp& app, State& s) {
       s.scanGiven = true;
       s.scanX = app.scanX, s.scanY = app.scanY, s.lastSampleX = app.lastSampleX,
       s.lastSampleY = app.lastSampleY;
       s.lastPointerY = app.lastPointerY;
     },
     [](ofApp& app, const State& s) {
       // Without a scan line the app keeps its own scan point and last sampled place.
       if (!s.scanGiven) return;
       app.scanX = s.scanX, app.scanY = s.scanY;
       app.lastSampleX = s.lastSampleX, app.lastSampleY = s.lastSampleY;
       app.lastPointerY = s.lastPointerY;
     }},
    {{"colour"},
     [](LineReader& in, State& s) {
       s.colourGiven = true;
       // As the colour's hue, saturation and brightness are measured, 0 to 255.
       return in.real(s.hue, "the hue, 0 to 255", 0.0, 255.0) &&
              in.real(s.saturationValue, "the saturation, 0 to 255", 0.0, 255.0) &&
              in.real(s.brightness, "the brightness, 0 to 255", 0.0, 255.0) && in.done();
     },
     [](const State& s, std::string& t) {
       if (s.colourGiven) line(t, "colour", {number(s.hue), number(s.saturationValue), number(s.brightness)});
     },
     [](const ofApp& app, State& s) {
       s.colourGiven = true;
       s.hue = app.hue, s.saturationValue = app.saturation, s.brightness = app.brightness;
     },
     [](ofApp& app, const State& s) {
       // The commas make the three assignments one statement, so the if governs them all; separate
       // statements would need braces.
       if (s.colourGiven) app.hue = s.hue, app.saturation = s.saturationValue, app.brightness = s.brightness;
     }},
    {{"note"},
     [](LineReader& in, State& s) {
       return in.integer(s.note, "a MIDI note", 0, 127) &&
              in.integer(s.previousNote, "the previous MIDI note", 0, 127) &&
              in.flag(s.notePending, "on or off (a note waiting to be sent)") && in.done();
     },
     [](const State& s, std::string& t) {
       // There is no flag for this line: a state that was never filled writes its defaults, 0 0
       // off.
       line(t, "note", {number(s.note), number(s.previousNote), onOff(s.notePending)});
     },
     [](const ofApp& app, State& s) {
       s.note = app.midiNote, s.previousNote = app.previousMidiNote, s.notePending = app.noteTrigger;
     },
     [](ofApp& app, const State& s) {
       // The pending flag goes with the notes, so a colour change whose note had not been sent is
       // still waiting when the performance goes on.
       app.midiNote = s.note, app.previousMidiNote = s.previousNote, app.noteTrigger = s.notePending;
     }},
    {{"trigger"},
     [](LineReader& in, State& s) {
       return in.real(s.triggerHue, "the triggering hue, 0 to 255", 0.0, 255.0) &&
              in.real(s.triggerSaturation, "the triggering saturation, 0 to 255", 0.0, 255.0) && in.done();
     },
     [](const State& s, std::string& t) {
       line(t, "trigger", {number(s.triggerHue), number(s.triggerSaturation)});
     },
     [](const ofApp& app, State& s) {
       s.triggerHue = app.lastTriggerHue, s.triggerSaturation = app.lastTriggerSaturation;
     },
     [](ofApp& app, const State& s) {
       app.lastTriggerHue = s.triggerHue, app.lastTriggerSaturation = s.triggerSaturation;
     }},
    {{"gridfade"},
     [](LineReader& in, State& s) {
       // The line's presence is what says that a re-send is pending; its last word only tells the
       // direction.
       s.gridFadePending = true;
       return in.real(s.gridFadeStart, "the seconds the grid's re-sends began, 0 to 10000000", 0.0,
                      kPerformanceLatestSeconds) &&
              in.flag(s.gridFadeRising, "on or off (rising)") && in.done();
     },
     [](const State& s, std::string& t) {
       if (s.gridFadePending) line(t, "gridfade", {number(s.gridFadeStart), onOff(s.gridFadeRising)});
     },
     [](const ofApp& app, State& s) {
       // The start and direction are copied even when nothing is pending; the writer then leaves
       // them out.
       s.gridFadePending = app.gridFadePending;
       s.gridFadeStart = app.gridFade.startTime;
       s.gridFadeRising = app.gridFade.fadingIn;
     },
     [](ofApp& app, const State& s) {
       // This is set in either case, so a state without a gridfade line also ends a re-send the
       // app had pending. The fade itself is touched only when one was recorded.
       app.gridFadePending = s.gridFadePending;
       if (!s.gridFadePending) return;
       app.gridFade.setDurations(kGridResendSeconds, kGridResendSeconds);
       // The start is a time on the program clock, which the start row sets to the recorded
       // moment. With a start of 100 and a fade begun at 99.5, the fade goes on half a second in.
       app.gridFade.startTime = s.gridFadeStart;
       app.gridFade.fadingIn = s.gridFadeRising;
     }},
    // What the MIDI sent left sounding: the bend, the controllers, then the notes held.
    {{"bend", "controller", "held"},
     [](LineReader& in, State& s) {
       // Each line carries one bend, one controller or one note, and the lines together fill the
       // one heldMidi.
       if (in.keyword() == "bend") {
         int value = 0;
         if (!in.integer(value, "a pitch bend 0 to 16383", 0, 16383)) return false;
         s.heldMidi.bend(value);
         return in.done();
       }
       if (in.keyword() == "controller") {
         int number = 0, value = 0;
         if (!in.integer(number, "a controller 0 to 127", 0, 127) ||
             !in.integer(value, "a value 0 to 127", 0, 127))
           return false;
         s.heldMidi.controller(number, value);
         return in.done();
       }
       // Only "held" is left here, as a row is found by its own keywords. The velocity starts at 1
       // because in MIDI a note-on with velocity 0 means note off.
       int note = 0, velocity = 0;
       if (!in.integer(note, "a MIDI note", 0, 127) || !in.integer(velocity, "a velocity 1 to 127", 1, 127))
         return false;
       s.heldMidi.noteOn(note, velocity);
       return in.done();
     },
     [](const State& s, std::string& t) {
       // A negative value means no bend was sent. 0 must still be written: it is the bend furthest
       // down, and the centre is 8192.
       if (s.heldMidi.bendValue() >= 0) line(t, "bend", {number(s.heldMidi.bendValue())});
       for (int c = 0; c < 128; ++c) {
         // As with the bend, 0 is a real controller value and is written; only a negative one is
         // left out.
         if (s.heldMidi.controllerValue(c) >= 0)
           line(t, "controller", {number(c), number(s.heldMidi.controllerValue(c))});
       }
       for (int n = 0; n < 128; ++n) {
         // Here 0 does mean nothing to write, as a held note has a velocity of at least 1, which
         // is also the least the reader accepts.
         if (s.heldMidi.velocity(n) > 0) line(t, "held", {number(n), number(s.heldMidi.velocity(n))});
       }
     },
     [](const ofApp& app, State& s) { s.heldMidi = app.midiHeld; },
     [](ofApp& app, const State& s) { app.midiHeld = s.heldMidi; }},
    // What is sounding: the matched colours, each sound playing with its level and pan, and a
    // crossfade in progress. Without it the sounds of the colour start afresh.
    {{"matched", "playing", "crossfade"},
     [](LineReader& in, State& s) {
       if (in.keyword() == "matched") {
         // Only the matched line sets this flag. Without it, writing and applying this row pass
         // over what playing and crossfade lines have filled in.
         s.soundsGiven = true;
         return in.integer(s.colourIndex, "a reference colour 0 to 13", 0, kSoundsPerBank - 1) &&
                in.integer(s.previousColourIndex, "a reference colour 0 to 13", 0, kSoundsPerBank - 1) &&
                in.done();
       }
       if (in.keyword() == "playing") {
         // The line is read into a local value first, so one that fails part-way adds no sound.
         // The player number counts through the banks, 14 sounds each: 31 is sound 3 of bank 2.
         PerformanceState::Playing p;
         if (!in.integer(p.player, "a sound " + platform::rangeText(0, kBankPlayers - 1), 0,
                         kBankPlayers - 1) ||
             !in.real(p.volume, "a level 0 to 4", 0.0, 4.0) || !in.real(p.pan, "a pan -1 to 1", -1.0, 1.0))
           return false;
         // Files written before positions were kept start their sounds from the beginning.
         if (in.more() && !in.real(p.position, "the seconds into the sound, 0 to 86400", 0.0, 86400.0))
           return false;
         if (!in.done()) return false;
         // One line may come for each player at most, which bounds the list however many lines a
         // file repeats. The count is of lines: the same player named twice counts twice.
         if (s.playing.size() >= static_cast<std::size_t>(kBankPlayers))
           return in.fail("at most " + std::to_string(kBankPlayers) + " sounds playing");
         s.playing.push_back(p);
         return true;
       }
       // What remains is the crossfade line: a start time, three levels, then the outgoing sounds.
       s.crossfading = true;
       if (!in.real(s.crossfadeStart, "the seconds the crossfade began, 0 to 10000000", 0.0,
                    kPerformanceLatestSeconds) ||
           !in.real(s.targetVolume, "a level 0 to 4", 0.0, 4.0) ||
           !in.real(s.previousTargetVolume, "a level 0 to 4", 0.0, 4.0) ||
           !in.real(s.incomingTargetVolume, "a level 0 to 4", 0.0, 4.0))
         return false;
       // A second crossfade line replaces the list of the first instead of adding to it.
       s.outgoingSounds.clear();
       // The list takes the rest of the line, so the loop itself reaches its end and done() is not
       // needed.
       while (in.more()) {
         int sound = 0;
         if (!in.integer(sound, "a reference colour 0 to 13", 0, kSoundsPerBank - 1)) return false;
         // Sounds beyond kSoundsPerBank are still checked for range but not kept, so the list
         // stays bounded.
         if (s.outgoingSounds.size() < static_cast<std::size_t>(kSoundsPerBank))
           s.outgoingSounds.push_back(sound);
       }
       return true;
     },
     [](const State& s, std::string& t) {
       // The matched line is written first, and its being there is what makes the lines after it
       // count when read back.
       if (!s.soundsGiven) return;
       line(t, "matched", {number(s.colourIndex), number(s.previousColourIndex)});
       for (const PerformanceState::Playing& p : s.playing)
         line(t, "playing", {number(p.player), number(p.volume), number(p.pan), number(p.position)});
       // For example, `crossfade 12.5 1 0.5 0.75 3 7` began at 12.5 seconds, has the target,
       // previous and incoming levels 1, 0.5 and 0.75, and lets sounds 3 and 7 go out.
       if (s.crossfading) {
         std::vector<std::string> v = {number(s.crossfadeStart), number(s.targetVolume),
                                       number(s.previousTargetVolume), number(s.incomingTargetVolume)};
         for (int o : s.outgoingSounds) v.push_back(number(o));
         line(t, "crossfade", v);
       }
     },
     [](const ofApp& app, State& s) {
       s.soundsGiven = true;
       s.colourIndex = app.colourIndex;
       s.previousColourIndex = app.previousColourIndex;
       // Playing sounds are added to the list without clearing it, so the state passed in must
       // start with an empty one. Silent players are left out, and n is kept as the player number
       // because the list no longer shows it by position.
       for (int n = 0; n < static_cast<int>(app.soundPlayers.size()) && n < kBankPlayers; ++n) {
         const platform::SoundPlayer& player = app.soundPlayers[static_cast<std::size_t>(n)];
         if (player.isPlaying()) {
           s.playing.push_back(
               {n, player.getVolume(), player.getPan(), static_cast<float>(player.getPositionSeconds())});
         }
       }
       s.crossfading = app.crossfadeRunning;
       s.crossfadeStart = app.crossfade.startTime;
       s.targetVolume = app.targetVolume;
       s.previousTargetVolume = app.previousTargetVolume;
       s.incomingTargetVolume = app.incomingTargetVolume;
       s.outgoingSounds = app.outgoingSounds;
     },
     // The sounds themselves start again once decoded (ofApp::resumeSounds): no switch, no new pan.
     [](ofApp& app, const State& s) {
       // Without recorded sounds the matched colour's sounds must be started, and an unchanged
       // colour index might not cause that; the forced switch does.
       if (!s.soundsGiven) {
         app.forceSoundSwitch = true;
         return;
       }
       // A switch still forced from before would replace the recorded sounds, so it is cleared
       // here.
       app.forceSoundSwitch = false;
       app.colourIndex = s.colourIndex;
       app.previousColourIndex = s.previousColourIndex;
       app.targetVolume = s.targetVolume;
       app.previousTargetVolume = s.previousTargetVolume;
       app.incomingTargetVolume = s.incomingTargetVolume;
       app.crossfadeRunning = s.crossfading;
       app.outgoingSounds = s.outgoingSounds;
       // The fade's start matters only while a crossfade runs. Its direction is not in the file: a
       // crossfade taken up again is set to rise.
       if (s.crossfading) {
         app.crossfade.startTime = s.crossfadeStart;
         app.crossfade.fadingIn = true;
       }
     }},
};

#undef SWITCH_ROW
#undef VALUE_ROW

}  // namespace

// The table is built when the program starts and stays unchanged, so the reference holds for the
// whole run. The order in which different source files build their globals is not fixed, so do not
// call this from another global's initialiser.
const std::vector<RecordedField>& recordedFields() {
  return kFields;
}

// The keyword must match exactly, capitals included. Several keywords can lead to one row: "held"
// gives the same row as "bend", and its reader then looks at the keyword itself. The pointer stays
// valid because the table never changes; an unknown keyword gives nullptr, which the caller must
// check.
const RecordedField* recordedFieldFor(const std::string& keyword) {
  for (const RecordedField& field : kFields) {
    if (std::find(field.keywords.begin(), field.keywords.end(), keyword) != field.keywords.end())
      return &field;
  }
  return nullptr;
}
