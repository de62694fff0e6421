/*
 * Makes a private copy of the built program and its resources, lets tests change that copy's data
 * files, and reads back what the running program did, through its output, its processes and the X
 * display. A failed copy throws nothing but leaves a message in `error_`, so a test looks there
 * before using the copy. The screen checks form a chain: the root window is saved as a PNG, loaded
 * as an image, and the mean colours of some patches are compared with the painting. The painting
 * comes from the copy's own data folder, so it has to be loaded before a test damages that file.
 */
#include "tests/integration/InstalledCopy.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

#include "resources/PaintingLayout.h"
#include "support/ChildProcess.h"

namespace test {
namespace fs = boost::filesystem;
using namespace std::chrono_literals;

InstalledCopy::InstalledCopy() {
  boost::system::error_code ec;
  const fs::path root(folder_.path());
  fs::create_directories(root / "bin", ec);
  // Skipped after a failed create_directories, since copy_file would reset `ec` and lose the first
  // cause.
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
  // The copy starts without saved presets, whatever the source folder holds. A file that is not
  // there is no error for remove.
  fs::remove(root / "Resources" / "presets.xml", ec);
  fs::remove(root / "Resources" / ".stamp", ec);
}

void InstalledCopy::writeData(const std::string& name, const std::string& bytes) const {
  const fs::path path(data(name));
  boost::system::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Removing first makes the result a new plain file: writing onto a symbolic link would change
  // the link's target instead.
  fs::remove(path, ec);
  std::ofstream(path.string(), std::ios::binary) << bytes;
}

std::string InstalledCopy::readData(const std::string& name) const {
  return readFile(data(name));
}

void InstalledCopy::removeData(const std::string& name) const {
  boost::system::error_code ec;
  fs::remove_all(data(name), ec);
}

std::vector<std::string> InstalledCopy::dataEntries(const std::string& folder) const {
  std::vector<std::string> names;
  boost::system::error_code ec;
  for (fs::directory_iterator it(data(folder), ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted to give equal folders equal lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the start of an argv, to which the caller appends the program. With no server given, the
// name joins the process id and a counter, so process 4321 gets "vireplex-none-4321-1", then "-2",
// and a JACK client finds no server under it.
std::vector<std::string> programEnvironment(const std::string& jackServer,
                                            const std::vector<std::string>& extra) {
  static int counter = 0;
  const std::string server =
      jackServer.empty() ? "vireplex-none-" + std::to_string(getpid()) + "-" + std::to_string(++counter)
                         : jackServer;
  std::vector<std::string> argv = {"env", "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// An empty fragment matches every line, which gives a caller the whole output split up.
std::vector<std::string> linesContaining(const std::string& output, const std::string& fragment) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find(fragment) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Looks only at direct children started by the parent's main thread. The kernel cuts `comm` to 15
// characters, so a longer name never matches.
pid_t childNamed(pid_t parent, const std::string& name) {
  const std::string list =
      readFile("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::istringstream in(list);
  for (long pid = 0; in >> pid;) {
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
  // The copy takes over the source's mode, which usually shuts out other users; 0644 lets a
  // program run under another user id read it.
  if (ec || ::chmod(target.c_str(), 0644) != 0) return "";
  return target;
}

bool screenshot(const std::string& pngPath) {
  return runProgram({"import", "-window", "root", pngPath}, 60s).exitCode == 0;
}

// Returns the last shot taken even when the deadline passed without `shows` accepting it, so a
// caller that needs certainty tests the shot again.
platform::Image screenWhen(const std::string& pngPath,
                           const std::function<bool(const platform::Image&)>& shows,
                           std::chrono::milliseconds deadline) {
  platform::Image shot;
  waitFor(
      [&] {
        // A shot that cannot be taken or read counts as one that does not show it yet.
        shot.clear();
        return screenshot(pngPath) && shot.load(pngPath) && shows(shot);
      },
      deadline);
  return shot;
}

Rgb meanColour(const platform::Image& image, int x0, int y0, int width, int height) {
  Rgb sum;
  int n = 0;
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) {
      const platform::Colour c = image.getColor(x, y);
      sum.r += c.r, sum.g += c.g, sum.b += c.b, ++n;
    }
  }
  if (n > 0) sum.r /= n, sum.g /= n, sum.b /= n;
  return sum;
}

// The worst channel decides: (100, 100, 100) against (103, 98, 105) gives 5, which a tolerance of
// 4 rejects.
double largestDifference(const Rgb& a, const Rgb& b) {
  return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

int regionsShowing(const platform::Image& shot, const platform::Image& image,
                   const std::vector<std::array<int, 4>>& regions, double tolerance) {
  if (shot.getWidth() == 0 || image.getWidth() == 0) return 0;
  int showing = 0;
  for (const auto& [x, y, w, h] : regions) {
    showing +=
        largestDifference(meanColour(shot, x, y, w, h), meanColour(image, x, y, w, h)) <= tolerance ? 1 : 0;
  }
  return showing;
}

platform::Image paintingShownFrom(const InstalledCopy& copy) {
  platform::Image painting;
  if (painting.load(copy.data("Lumenfield2.jpg"))) {
    // Scaled to the layout's size so that the same x and y address the painting and the screen
    // shot. If loading fails the image stays empty, and regionsShowing then counts 0.
    painting.resize(resources::kPaintingWidth, resources::kPaintingHeight);
  }
  return painting;
}

bool showsPainting(const platform::Image& shot, const platform::Image& painting) {
  std::vector<std::array<int, 4>> patches;
  for (int x : {60, 260, 460, 660}) {
    for (int y : {60, 260, 460, 660}) patches.push_back({x, y, 30, 30});
  }
  // Of the 16 patches two may differ, so something drawn over a small part of the painting does
  // not hide it.
  return regionsShowing(shot, painting, patches, 4.0) >= 14;
}

bool waitForThePainting(const platform::Image& painting, const std::string& pngPath,
                        std::chrono::milliseconds deadline) {
  // This point lies between the patches, which cover 260 to 289 and 460 to 489 on each axis
  // nearby.
  if (!movePointer(400, 400)) return false;
  return showsPainting(
      screenWhen(
          pngPath, [&](const platform::Image& shot) { return showsPainting(shot, painting); }, deadline),
      painting);
}

bool showsAFrame(const platform::Image& shot) {
  if (shot.getWidth() == 0) return false;
  const Rgb mean = meanColour(shot, 0, 0, shot.getWidth(), shot.getHeight());
  // The brightest channel counts, so a frame in one pure colour passes. A tenth of the screen at
  // 90 on black gives a mean of 9, just enough.
  return std::max({mean.r, mean.g, mean.b}) > 8.0;
}

bool movePointer(int x, int y) {
  return runProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, 30s).exitCode == 0;
}

// Clicks wherever the pointer is, so movePointer comes first.
bool click() {
  return runProgram({"xdotool", "click", "1"}, 30s).exitCode == 0;
}

}  // namespace test
