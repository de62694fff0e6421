#pragma once

#include "platform/core/Geometry.h"

// Where the scan point may go and where the links lie; pure, so they are tested with tables.

// Half the sampling window, but never below 10 pixels.
int edgeMarginForIconSize(int iconSize);

// Keeps one pointer coordinate `margin` pixels away from both edges of a painting `size` wide;
// the low edge wins when the painting is narrower than both margins.
int clampToMargin(int value, int margin, int size);

// Centre of grid cell (column, row) of the 8 x 8 grid over a painting, in whole pixels.
platform::Point gridCellCentre(int column, int row, int paintingWidth, int paintingHeight);

enum class Link { None, Credit, Logo };

// The link under the pointer for the hover image: the credit line, or the logo drawn at (820, 765).
Link linkUnderPointer(int x, int y, int logoWidth, int logoHeight);

// The link a press opens; the logo area follows the window's bottom edge.
Link linkAtPress(int x, int y, int logoWidth, int logoHeight, int windowHeight);
