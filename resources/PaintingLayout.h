#pragma once

#include "src/instrument/InstrumentSizes.h"

// Where the painting "Lumenfield2.jpg" holds each reference colour: the centre of
// the area, in the 805 x 800 coordinates the instrument shows the painting at.
// Every area is flat for at least 45 pixels left, right, above and below its centre.

namespace resources {

struct PaintingArea {
  int index;  // reference colour, 0..13
  int x;
  int y;
};

using ::kPaintingHeight;
using ::kPaintingWidth;

constexpr PaintingArea kPaintingAreas[14] = {{0, 92, 200},   {1, 420, 690}, {2, 740, 705},  {3, 500, 285},
                                             {4, 300, 350},  {5, 470, 470}, {6, 115, 445},  {7, 600, 600},
                                             {8, 600, 95},   {9, 690, 440}, {10, 135, 650}, {11, 330, 140},
                                             {12, 705, 260}, {13, 290, 560}};

}  // namespace resources
