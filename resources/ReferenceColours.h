#pragma once

// The generator paints and tunes for the instrument's own reference colours.
#include "src/colour/ReferenceColours.h"

namespace resources {
using ::kReferenceColours;
using ::ReferenceColour;
}  // namespace resources
