#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/window/Image.h"
#include "support/TempDir.h"

namespace test {

// The built program as a user has it: a temporary folder with bin/vireplex and Resources/ copied
// from the build, so a test may break, lock or rewrite the data folder freely. The build's own
// presets.xml is not copied.
class InstalledCopy {
 public:
  InstalledCopy();
  // False, with the reason in error(), when the build's program or data folder could not be copied.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  const std::string& root() const { return folder_.path(); }
  std::string binary() const { return root() + "/bin/vireplex"; }
  std::string data(const std::string& name = "") const { return root() + "/Resources/" + name; }

  // Writes a data file anew (never through an existing file), creating folders as needed.
  void writeData(const std::string& name, const std::string& bytes) const;
  std::string readData(const std::string& name) const;
  void removeData(const std::string& name) const;
  // Names in a data folder, hidden ones included, sorted.
  std::vector<std::string> dataEntries(const std::string& folder = "") const;

 private:
  test::TempDir folder_;
  std::string error_;
};

// The environment a test gives the program: no JACK server is found (a made-up server name and
// no automatic start) unless `jackServer` names one, and `extra` entries ("NAME=value") on top.
// Returns the argv prefix that starts a program with it ("env", entries...).
std::vector<std::string> programEnvironment(const std::string& jackServer = "",
                                            const std::vector<std::string>& extra = {});

// The lines of `output` that contain `fragment`.
std::vector<std::string> linesContaining(const std::string& output, const std::string& fragment);

// The child of process `parent` whose command name is `name`, or -1 when it has none (yet).
pid_t childNamed(pid_t parent, const std::string& name);

// Writes a copy of the X authority file readable by any user into `folder` and returns its path,
// for a program run as another user on the test's display; empty when there is none to copy.
std::string sharedXauthority(const std::string& folder);

// A screenshot of the whole display (imagemagick's import); false when it could not be taken.
bool screenshot(const std::string& pngPath);

// Takes screenshots into `pngPath` until one shows what `shows` looks for or `deadline` passes, and
// returns the last one taken: the screen as it was when the condition held, or when the wait gave up.
platform::Image screenWhen(const std::string& pngPath,
                           const std::function<bool(const platform::Image&)>& shows,
                           std::chrono::milliseconds deadline);

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb meanColour(const platform::Image& image, int x0, int y0, int width, int height);
double largestDifference(const Rgb& a, const Rgb& b);
std::ostream& operator<<(std::ostream& out, const Rgb& c);

// How many of the regions {x, y, width, height} of `shot` have the mean colour of the same region of
// `image`, within `tolerance` on every channel.
int regionsShowing(const platform::Image& shot, const platform::Image& image,
                   const std::vector<std::array<int, 4>>& regions, double tolerance);

// The painting of a data folder as the program shows it, scaled to its place in the window.
platform::Image paintingShownFrom(const InstalledCopy& copy);
// The painting fills its part of the window: patches spread over it match, but for the one or two the
// scan icon may cover.
bool showsPainting(const platform::Image& shot, const platform::Image& painting);
// The program has drawn a frame: the display is no longer the bare black of the X server's root.
bool showsAFrame(const platform::Image& shot);

// Past the loading phase: moves the pointer onto the painting (the first synthetic move only reaches
// the old position), then takes screenshots into `pngPath` until `painting` shows; false when it never
// did within `deadline`.
bool waitForThePainting(const platform::Image& painting, const std::string& pngPath,
                        std::chrono::milliseconds deadline);

// Moves the X pointer (xdotool). The first synthetic move is delivered as a move to the old
// position first, so a test that needs exact positions makes one throw-away move first.
bool movePointer(int x, int y);
// Clicks the left button where the pointer is (xdotool).
bool click();

}  // namespace test
