// The player's own painting and sounds in place of the data folder's.
#include <boost/filesystem.hpp>

#include "platform/Graphics.h"
#include "platform/Log.h"
#include "src/InstrumentSizes.h"
#include "src/ofApp.h"

namespace {

// Far above any camera's picture, and still a size whose decoding fits in a desktop's memory.
constexpr std::uint64_t kLargestPicturePixels = 100'000'000;

// Names on the command line are the player's, relative to where they started the program, not
// to the data folder.
std::string fromWhereStarted(const std::string& path) {
  if (path.empty()) return path;
  return boost::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

void ofApp::applyCommandLine(const CommandLine& options) {
  playerPicture = fromWhereStarted(options.picture);
  playerSoundsFolder = fromWhereStarted(options.soundsFolder);
  if (!playerSoundsFolder.empty() && playerSoundsFolder.back() != '/') playerSoundsFolder += '/';
}

bool ofApp::replacePainting(const std::string& path) {
  std::string reason;
  platform::Image picture;
  if (!picture.loadCovering(path, kPaintingWidth, kPaintingHeight, platform::backgroundColour(),
                            kLargestPicturePixels, reason)) {
    platform::logError(
        "ofApp", "\"" + path + "\" cannot be the painting: " + reason + "; the painting stays as it was");
    return false;
  }
  painting = std::move(picture);
  // Sampled anew where the scan point is, as if it had just arrived there.
  lastSampleX = lastSampleY = -1;
  setColor(scanX, scanY);
  return true;
}

// Pictures only: the first one that can be read becomes the painting.
void ofApp::dragEvent(platform::DragInfo dragInfo) {
  for (const std::string& file : dragInfo.files) {
    if (replacePainting(file)) return;
  }
}
