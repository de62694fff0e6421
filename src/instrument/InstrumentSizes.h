#pragma once

#include "src/colour/ReferenceColours.h"

// The instrument's fixed proportions, named once: what the sound, the MIDI output, the panel, the
// scan and the generator of the default data folder must agree on.

// The window the instrument draws in, whatever size it is shown at.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;

// The painting as the instrument shows and scans it, whatever the size of its file.
constexpr int kPaintingWidth = 805;
constexpr int kPaintingHeight = 800;

// Octave banks, each with one sound per reference colour: player index bank x 14 + sound.
constexpr int kOctaveBanks = 8;
constexpr int kSoundsPerBank = kReferenceColourCount;
constexpr int kBankPlayers = kOctaveBanks * kSoundsPerBank;

// Octave presets, each a state of every bank.
constexpr int kPresetCount = 8;

// The scan grid: kGridSide x kGridSide cells over the painting, cell (column, row) at index
// column x kGridSide + row.
constexpr int kGridSide = 8;
constexpr int kGridCells = kGridSide * kGridSide;
// After a grid cell is chosen, the MIDI stage re-sends its note on every frame of one rise this long.
constexpr double kGridResendSeconds = 0.2;

// The sweep's step per frame with the speed knob at 1.
constexpr float kSweepStepAtFullSpeed = 0.00075f;

// The harmonics shown and sent: the sonic frequency times 1, 2, 4 ... 256.
constexpr int kHarmonics = 9;

// The panel's column, right of the painting, down to the window's bottom; the title above it and the
// credit line and logo below it keep to its left edge.
constexpr float kPanelLeft = 820.0f;
constexpr float kPanelTop = 50.0f;
constexpr float kPanelWidth = 445.0f;
