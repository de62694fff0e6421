#pragma once

#include <string>
#include <utility>
#include <vector>

#include "src/instrument/InstrumentSizes.h"
#include "src/panel/PanelNames.h"
#include "ui/VxCellName.h"

// Where a click lands on the panel's switches once the panel is shown, in window pixels (and screen
// pixels while the window sits at the screen's top left): for tests and scripts that drive the running
// program. The panel places its widgets from its rows and the fonts' sizes; a test checks every spot
// here against the panel as built, so a layout change that moves a switch fails there first.
namespace panel_spots {

struct Spot {
  int x, y;
};

constexpr Spot kGrid{1067, 403};
constexpr Spot kBounce{1067, 430};
constexpr Spot kAudioOn{1067, 636};
constexpr Spot kMidiOut{1067, 657};

// The matrices' cells are 25 pixels with 2 between them.
constexpr int kCellPitch = 27;
constexpr int kCellsLeft = 836;
constexpr Spot gridCell(int column, int row) {
  return {kCellsLeft + kCellPitch * column, 377 + kCellPitch * row};
}
constexpr Spot octaveCell(int bank) {
  return {kCellsLeft + kCellPitch * bank, 631};
}
constexpr Spot presetSaveCell(int preset) {
  return {kCellsLeft + kCellPitch * preset, 687};
}
constexpr Spot presetLoadCell(int preset) {
  return {kCellsLeft + kCellPitch * preset, 714};
}

// Every spot above with the name of the widget it lands on.
inline std::vector<std::pair<std::string, Spot>> all() {
  std::vector<std::pair<std::string, Spot>> spots = {
      {"GRID", kGrid}, {"BOUNCE", kBounce}, {"AUDIO ON", kAudioOn}, {"MIDI OUT", kMidiOut}};
  const auto cell = vxCellName;
  for (int c = 0; c < kGridSide; ++c) {
    for (int r = 0; r < kGridSide; ++r) spots.emplace_back(cell(kGridMatrix, c, r), gridCell(c, r));
  }
  for (int b = 0; b < kOctaveBanks; ++b) spots.emplace_back(cell(kOctavesMatrix, b, 0), octaveCell(b));
  for (int p = 0; p < kPresetCount; ++p) {
    spots.emplace_back(cell(kPresetsMatrix, p, 0), presetSaveCell(p));
    spots.emplace_back(cell(kPresetsMatrix, p, 1), presetLoadCell(p));
  }
  return spots;
}

}  // namespace panel_spots
