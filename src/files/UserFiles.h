#pragma once

#include <string>

// Where the program's files are. Built, it reads its data folder ../Resources/ beside the executable
// and keeps presets.xml there. Installed, the data folder is ../share/vireplex/, read-only and shared
// by every user, and each user's presets.xml lives in their own configuration folder, starting as a
// copy of the presets.xml the install ships.
enum class DataLayout { BuildTree, Installed };

struct FileLocations {
  DataLayout layout = DataLayout::BuildTree;
  std::string dataFolder = "../Resources/";  // relative to the executable's folder
  std::string presetsFile = "presets.xml";   // read and saved; relative names resolve in the data folder
  std::string presetsSeed;                   // installed only: the shipped presets.xml
};

// The layout found beside `executableFolder` (built first, then installed; built when neither is there,
// so that the missing files are reported where they belong). `configFolder` is the user's
// configuration folder for the program; an installed program without one (no home folder) reads the
// shipped presets and has no file to save them in: presetsFile is empty.
FileLocations findFileLocations(const std::string& executableFolder, const std::string& configFolder);

// Before the presets are read: gives an installed program's user a presets file of their own, copied
// from the shipped one when there is none yet. A copy that cannot be made is logged and leaves the
// user's file missing. True when the user's file was created now.
bool seedUserPresets(const FileLocations& locations);

// Before the presets are saved: makes the folder the presets file goes in when it is missing (removed
// by hand while the program ran). A folder that cannot be made is logged; the save then logs its own
// failure.
void preparePresetsFolder(const FileLocations& locations);
