/*
 * Works out whether the program runs from its build tree or from an install, and gives an
 * installed program's user a presets file of their own. findFileLocations comes first, and the
 * other two functions act on its result, doing nothing for a build tree or when presetsFile is
 * empty. seedUserPresets copies the shipped presets by way of a temporary file, and
 * preparePresetsFolder only makes the folder again before a save.
 */
#include "src/files/UserFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/Log.h"
#include "platform/files/BoundedFile.h"
#include "platform/files/DataPath.h"

namespace {

const char* const kModule = "presets.xml";

std::string folderOf(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Writes `bytes` to a new file beside `file` and renames it into place, so that a copy cut short is
// never taken for the user's presets.
bool writeNewFile(const std::string& file, const std::string& bytes) {
  // In the same folder as the target, so the rename stays within one file system and replaces the
  // name in a single step.
  const std::string temp = file + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushed before the test, so that a full disk shows in the stream's state here; a failure
    // while the stream is being destroyed would go unnoticed.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

FileLocations findFileLocations(const std::string& executableFolder, const std::string& configFolder) {
  FileLocations found;
  const std::string installedData = "../share/vireplex/";
  const int first = platform::firstExistingFolder({found.dataFolder, installedData}, executableFolder);
  // The result is an index into the list above: only 1, the installed folder, changes anything,
  // and any other value keeps the build tree's defaults.
  if (first != 1) return found;
  found.layout = DataLayout::Installed;
  found.dataFolder = installedData;
  // Named without "bin/..", as the user will look for it.
  std::string prefix = executableFolder;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  // Cuts the last folder off: "/usr/bin/" has become "/usr/bin" and now gives "/usr/", so the seed
  // is "/usr/share/vireplex/presets.xml". Without a slash, npos + 1 wraps to 0 and the prefix is
  // empty.
  prefix = prefix.substr(0, prefix.find_last_of('/') + 1);
  found.presetsSeed = prefix + "share/vireplex/presets.xml";
  // Joined as they stand, so configFolder must end in '/'.
  found.presetsFile = configFolder.empty() ? "" : configFolder + "presets.xml";
  return found;
}

bool seedUserPresets(const FileLocations& locations) {
  if (locations.layout != DataLayout::Installed || locations.presetsFile.empty()) return false;
  // Whatever already has this name is kept, so the user's own changes are never overwritten by the
  // shipped presets.
  if (exists(locations.presetsFile)) return false;
  std::string error;
  if (!platform::createFolders(folderOf(locations.presetsFile), 0700, error)) {
    platform::logError(kModule, "no presets file of your own: " + error);
    return false;
  }
  std::string bytes, refused;
  // An empty seed counts as unreadable: copied, it would leave a file that the check above takes
  // for the user's own at every later start.
  if (!platform::readBoundedFile(locations.presetsSeed, platform::fileKinds::kSettings, bytes, refused) ||
      bytes.empty()) {
    platform::logError(kModule, "cannot read the installed \"" + locations.presetsSeed + "\"");
    return false;
  }
  if (!writeNewFile(locations.presetsFile, bytes)) {
    platform::logError(kModule, "cannot write \"" + locations.presetsFile + "\": " + std::strerror(errno));
    return false;
  }
  platform::logNotice(
      kModule, "your presets are kept in \"" + locations.presetsFile + "\", starting as the installed ones");
  return true;
}

void preparePresetsFolder(const FileLocations& locations) {
  if (locations.layout != DataLayout::Installed || locations.presetsFile.empty()) return;
  std::string error;
  if (!platform::createFolders(folderOf(locations.presetsFile), 0700, error)) {
    platform::logError(kModule, "not saved: " + error);
  }
}
