/*
 * Works out where files live: data files under a root kept in the platform state, settings in the
 * user's configuration folder, and the ends of symbolic links. toDataPath() takes the root from
 * dataPathRoot(), which sets a default on first use, so names resolved before setDataPathRoot() is
 * called land under that default. The folder strings built with withSlash() end in a slash, so
 * names can be appended directly.
 */
#include "platform/files/DataPath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/PlatformState.h"

namespace platform {
namespace fs = boost::filesystem;

namespace {

std::string& root() {
  return state().dataRoot;
}

std::string withSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace

std::string executableFolder() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return withSlash(fs::current_path().string());
  // readlink() adds no terminator; the size passed to it leaves one byte free for this.
  buffer[n] = '\0';
  return withSlash(fs::path(buffer).parent_path().string());
}

void setDataPathRoot(const std::string& newRoot) {
  fs::path p(newRoot);
  if (p.is_relative()) p = fs::path(executableFolder()) / p;
  // Boost normalises a trailing slash to "/.", which would show in every path we report.
  std::string normal = p.lexically_normal().string();
  // From /opt/app/bin/ the root "../Resources/" can normalise to "/opt/app/Resources/."; dropping
  // the dot leaves the slash, which withSlash() then does not double.
  if (normal.size() >= 2 && normal.compare(normal.size() - 2, 2, "/.") == 0) normal.pop_back();
  root() = withSlash(normal);
}

std::string dataPathRoot() {
  if (root().empty()) setDataPathRoot("../Resources/");
  return root();
}

std::string toDataPath(const std::string& name) {
  if (name.empty()) return dataPathRoot();
  if (name.front() == '/') return name;
  const std::string base = dataPathRoot();
  if (name.compare(0, base.size(), base) == 0) return name;
  return base + name;
}

int firstExistingFolder(const std::vector<std::string>& folders, const std::string& base) {
  for (std::size_t i = 0; i < folders.size(); ++i) {
    fs::path p(folders[i]);
    if (p.is_relative()) p = fs::path(base) / p;
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    boost::system::error_code ec;
    if (fs::is_directory(p, ec)) return static_cast<int>(i);
  }
  return -1;
}

std::string userConfigFolder(const std::string& program, const char* xdgConfigHome, const char* home,
                             const std::string& passwordHome) {
  // A relative XDG_CONFIG_HOME is invalid and is to be ignored, as is an empty one.
  if (xdgConfigHome && xdgConfigHome[0] == '/') return withSlash(xdgConfigHome) + program + "/";
  std::string homeFolder = home && home[0] ? home : passwordHome;
  if (homeFolder.empty()) return "";
  return withSlash(homeFolder) + ".config/" + program + "/";
}

namespace {
std::string passwordFileHome() {
  std::string passwordHome;
  // getpwuid() gives null for a user without an entry, and its result lives in storage a later
  // call may overwrite, so the folder is copied out.
  if (const struct passwd* entry = ::getpwuid(::getuid())) {
    if (entry->pw_dir) passwordHome = entry->pw_dir;
  }
  return passwordHome;
}
}  // namespace

std::string userConfigFolder(const std::string& program) {
  return userConfigFolder(program, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), passwordFileHome());
}

std::string userHomeFolder() {
  const char* home = std::getenv("HOME");
  return home && home[0] ? std::string(home) : passwordFileHome();
}

bool createFolders(const std::string& folder, unsigned mode, std::string& error) {
  std::string path;
  std::size_t from = 0;
  while (from <= folder.size()) {
    std::size_t slash = folder.find('/', from);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    from = slash + 1;
    // A leading or doubled slash adds no new name: "/a//b" makes "/a", then "/a//b".
    if (path.empty() || path.back() == '/') continue;
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      error = "cannot create \"" + path + "\": " + std::strerror(errno);
      return false;
    }
  }
  // mkdir() also gives EEXIST when a plain file has the name, so only this check proves a folder
  // is there. It refuses an empty name too.
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "\"" + folder + "\" is not a folder";
    return false;
  }
  return true;
}

std::string followLinks(const std::string& path) {
  std::string file = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit on links in one lookup
    std::vector<char> target(4096);
    const ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
    // A failure here is the usual way out: the name is no link or does not exist. A target that
    // fills the buffer may have been cut short, so it is not followed.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return file;
    const std::string to(target.data(), static_cast<std::size_t>(n));
    const std::size_t slash = file.find_last_of('/');
    // From "/home/u/conf" a target "../v/conf" gives "/home/u/../v/conf"; the dots are left for
    // the system to resolve.
    file = to.front() == '/' || slash == std::string::npos ? to : file.substr(0, slash + 1) + to;
  }
  return file;
}

}  // namespace platform
