#pragma once

#include <string>

namespace platform {

// Folder of the running executable (from /proc/self/exe), with a trailing slash.
std::string executableFolder();

// Sets the folder relative names resolve to; a relative root is taken from the executable's folder.
void setDataPathRoot(const std::string& root);
std::string dataPathRoot();

// Absolute names and names already under the root pass unchanged.
std::string toDataPath(const std::string& name);

}  // namespace platform
