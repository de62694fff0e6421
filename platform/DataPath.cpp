/*
 * Turns names into full paths under a data root held in the platform state. The root is filled on
 * first use by dataPathRoot(), and setDataPathRoot() keeps it absolute and ending in a slash, so
 * toDataPath() can simply append a name.
 */
#include "platform/DataPath.h"

#include <unistd.h>

#include <boost/filesystem.hpp>

#include "platform/PlatformState.h"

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
  // readlink adds no terminator, so one byte is kept back for it.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return withSlash(fs::current_path().string());
  buffer[n] = '\0';
  return withSlash(fs::path(buffer).parent_path().string());
}

void setDataPathRoot(const std::string& newRoot) {
  fs::path p(newRoot);
  if (p.is_relative()) p = fs::path(executableFolder()) / p;
  // Boost normalises a trailing slash to "/.", which would show in every path we report.
  std::string normal = p.lexically_normal().string();
  // With the program in /opt/app/bin/, "../Resources/" normalises to "/opt/app/Resources/.";
  // dropping the dot leaves the slash.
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

}  // namespace platform
