#pragma once

// The parts of the default data folder, each written into the given folder.
// Every function returns false after reporting a file it could not write.

#include <string>

namespace resources {

class Typeface;

bool writePainting(const std::string& folder);
bool writeImages(const std::string& folder, const Typeface& font);
bool writeWheels(const std::string& folder);
bool writePaths(const std::string& folder);
bool writeSounds(const std::string& folder);
// The banks preset 0 switches on at a first start: an octave apart in the middle of the range (about
// 200 to 700 Hz between them), where any speaker plays them.
constexpr int kFirstPresetBanks[2] = {3, 4};
// The presets a first start finds: preset 0 with those two banks on, the others all off.
std::string firstPresets();

// The icon (vireplex.svg, vireplex.png) and the presets.xml an installation ships (firstPresets).
// The application icon as the window shows it: a PNG at `path`.
bool writeWindowIcon(const std::string& path);
bool writeDesktopFiles(const std::string& folder);

}  // namespace resources
