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
// The icon (vireplex.svg, vireplex.png) and the all-off presets.xml an installation ships.
// The application icon as the window shows it: a PNG at `path`.
bool writeWindowIcon(const std::string& path);
bool writeDesktopFiles(const std::string& folder);

}  // namespace resources
