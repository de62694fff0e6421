#pragma once

// The generator paints and tunes for the instrument's own reference colours.
#include "src/ReferenceColours.h"

namespace resources {
using ::kReferenceColours;
using ::ReferenceColour;
}  // namespace resources
