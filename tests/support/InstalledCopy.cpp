/*
 * Builds a throw-away installation of the program on disk, edits and lists its data folder, and
 * gives tests the means to start the program and observe it. Construction copies the binary, then
 * the resources, and stops at the first failure with the reason in error_. The data-file methods
 * drop filesystem errors, so a failed write or removal shows only in what a later read or listing
 * finds. The free functions stand apart from the class and work through the env command, /proc and
 * external X tools.
 */
#include "support/InstalledCopy.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/ChildProcess.h"

namespace test {
namespace fs = boost::filesystem;
using namespace std::chrono_literals;

InstalledCopy::InstalledCopy() {
  boost::system::error_code ec;
  const fs::path root(folder_.path());
  fs::create_directories(root / "bin", ec);
  // Both steps share ec, so one check below covers a failed folder and a failed copy, and the
  // message names the binary in either case.
  if (!ec) fs::copy_file(fs::path(VIREPLEX_BINARY_DIR) / "vireplex", root / "bin" / "vireplex", ec);
  if (ec) {
    error_ = "cannot copy " VIREPLEX_BINARY_DIR "/vireplex: " + ec.message();
    return;
  }
  fs::copy(VIREPLEX_RESOURCES_DIR, root / "Resources", fs::copy_options::recursive, ec);
  if (ec) {
    error_ = "cannot copy " VIREPLEX_RESOURCES_DIR ": " + ec.message();
    return;
  }
  // A file that is not there is no error for remove, and ec is not looked at again, so these
  // removals cannot turn ok() false.
  fs::remove(root / "Resources" / "presets.xml", ec);
  fs::remove(root / "Resources" / ".stamp", ec);
}

void InstalledCopy::writeData(const std::string& name, const std::string& bytes) const {
  const fs::path path(data(name));
  boost::system::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Removing the old entry first makes the stream create a new file: a link at this name is not
  // written through, and a read-only file does not block the write.
  fs::remove(path, ec);
  std::ofstream(path.string(), std::ios::binary) << bytes;
}

std::string InstalledCopy::readData(const std::string& name) const { return readFile(data(name)); }

void InstalledCopy::removeData(const std::string& name) const {
  boost::system::error_code ec;
  fs::remove_all(data(name), ec);
}

std::vector<std::string> InstalledCopy::dataEntries(const std::string& folder) const {
  std::vector<std::string> names;
  boost::system::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty list; an error midway ends the list
  // with the names found so far.
  for (fs::directory_iterator it(data(folder), ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> programEnvironment(const std::string& jackServer, const std::vector<std::string>& extra) {
  static int counter = 0;
  // Each call without a server gets its own name, such as vireplex-none-1234-1 and then
  // vireplex-none-1234-2; the pid keeps test processes running side by side apart.
  const std::string server =
      jackServer.empty() ? "vireplex-none-" + std::to_string(getpid()) + "-" + std::to_string(++counter) : jackServer;
  std::vector<std::string> argv = {"env", "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1"};
  // env applies assignments from left to right, so an extra entry for one of the JACK variables
  // overrides the value above.
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

std::vector<std::string> linesContaining(const std::string& output, const std::string& fragment) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find(fragment) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

pid_t childNamed(pid_t parent, const std::string& name) {
  // This file lists only children started by the parent's main thread, as pids separated by
  // spaces; a child of another thread is not found.
  const std::string list = readFile("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::istringstream in(list);
  for (long pid = 0; in >> pid;) {
    // The comm file ends in a newline, and Linux cuts a program's name there to 15 characters, so
    // a longer `name` does not match.
    if (readFile("/proc/" + std::to_string(pid) + "/comm") == name + "\n") return static_cast<pid_t>(pid);
  }
  return -1;
}

std::string sharedXauthority(const std::string& folder) {
  const char* source = std::getenv("XAUTHORITY");
  if (!source || !*source) return "";
  const std::string target = folder + "/Xauthority";
  boost::system::error_code ec;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  // The copy can inherit an owner-only mode from its source, hence the chmod. If that step fails
  // the result is empty although the file stays in the folder.
  if (ec || ::chmod(target.c_str(), 0644) != 0) return "";
  return target;
}

bool screenshot(const std::string& pngPath) {
  return runProgram({"import", "-window", "root", pngPath}, 20s).exitCode == 0;
}

bool movePointer(int x, int y) {
  return runProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, 5s).exitCode == 0;
}

bool click() { return runProgram({"xdotool", "click", "1"}, 5s).exitCode == 0; }

}  // namespace test
