#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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
  TempDir folder_;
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

// Moves the X pointer (xdotool). The first synthetic move is delivered as a move to the old
// position first, so a test that needs exact positions makes one throw-away move first.
bool movePointer(int x, int y);
// Clicks the left button where the pointer is (xdotool).
bool click();

}  // namespace test
