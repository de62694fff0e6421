#pragma once

#include <string>
#include <vector>

namespace platform {

// Folder of the running executable (from /proc/self/exe), with a trailing slash.
std::string executableFolder();

// Sets the folder relative names resolve to; a relative root is taken from the executable's folder.
void setDataPathRoot(const std::string& root);
std::string dataPathRoot();

// Absolute names and names already under the root pass unchanged.
std::string toDataPath(const std::string& name);

// Index of the first of `folders` that exists as a folder, relative ones taken from `base` (the
// executable's folder unless given); -1 when none does.
int firstExistingFolder(const std::vector<std::string>& folders,
                        const std::string& base = executableFolder());

// The user's configuration folder for `program`, with a trailing slash: $XDG_CONFIG_HOME/program/ when
// that variable holds an absolute path, else .config/program/ in the home folder ($HOME, else the
// password database's). Empty when there is no home folder at all.
std::string userConfigFolder(const std::string& program);
// HOME, or the password file's home when HOME is unset or empty (as userConfigFolder takes it).
std::string userHomeFolder();
// The same from the given variables (null when unset) and the password database's home folder.
std::string userConfigFolder(const std::string& program, const char* xdgConfigHome, const char* home,
                             const std::string& passwordHome);

// Creates `folder` and its missing parents, new ones with `mode`; true when it exists afterwards.
// The reason of a failure is in `error`.
bool createFolders(const std::string& folder, unsigned mode, std::string& error);

// The file that `path` names once symbolic links are followed: `path` itself when it is not a link,
// else where its chain of links ends (a link's relative target taken from the link's own folder),
// whether or not a file is there yet. Only the last part of each name is followed, so the file is
// replaced in its own folder and the links to it stay. A chain longer than the system allows
// gives the last link reached, and opening it reports the loop.
std::string followLinks(const std::string& path);

}  // namespace platform
