#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Colour.h"
#include "platform/core/Events.h"
#include "platform/window/Image.h"
#include "src/app/CommandLine.h"

class ofApp;

// The player's own painting and sounds, named on the command line.

// Far above any camera's picture, and still a size whose decoding fits in a desktop's memory.
constexpr std::uint64_t kLargestPicturePixels = 100'000'000;

// Names on the command line are the player's, relative to where they started the program, not to
// the data folder.
std::string fromWhereStarted(const std::string& path);

// Why the picture cannot be the painting, as the reason of a one-line message; empty when it can.
// With `decoded`, the picture made the painting over `background` is kept there when it can be, so
// that it is not decoded again (keepDecoded).
std::string paintingRefusal(const std::string& path, platform::Image* decoded = nullptr,
                            const platform::Colour& background = platform::Colour{0, 0, 0, 255});
// Why the folder cannot give the sounds (it is not there, not a folder, or holds no file that reads
// as a sound), as the reason of a one-line message; empty when it can.
std::string soundsFolderRefusal(const std::string& path);

// The player's own painting and sounds, from the command line (taken before setup) or a picture
// dropped on the window. Unused, the data folder's are played as they always were.
class PlayerFiles {
 public:
  explicit PlayerFiles(ofApp& app) : app_(app) {}

  void configure(const CommandLine& options);
  // Empty for the data folder's own painting.
  const std::string& picture() const { return picture_; }
  // With its closing '/'; empty for the data folder's audio/.
  const std::string& soundsFolder() const { return soundsFolder_; }

  // False, with one line naming the file and the reason, when the picture cannot be the painting;
  // the painting stays as it was.
  bool replacePainting(const std::string& path);
  // A picture already made the painting (paintingRefusal), taken by the next replacePainting of the
  // same path instead of decoding the file again.
  void keepDecoded(const std::string& path, platform::Image picture);

  // Pictures and videos only: the first one that can be read becomes the painting.
  void dropped(const platform::DragInfo& info);

 private:
  ofApp& app_;
  std::string picture_;
  std::string soundsFolder_;
  std::string keptPath_;
  platform::Image kept_;
};
