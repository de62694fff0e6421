#pragma once

#include "src/ReferenceColours.h"

// The instrument's fixed proportions, named once: what the sound, the MIDI output, the panel, the
// scan and the generator of the default data folder must agree on.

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
