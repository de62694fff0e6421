#pragma once

// The panel's matrices, by the names their cells' names begin with ("OCTAVES(2,0)"): the panel makes
// them by these names, and recordings, controllers and the click spots find their cells by them.
inline constexpr char kGridMatrix[] = "GRID-MATRIX";
inline constexpr char kOctavesMatrix[] = "OCTAVES";
inline constexpr char kPresetsMatrix[] = "PRESETS";
