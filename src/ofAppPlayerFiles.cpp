// The player's own painting and sounds in place of the data folder's.
#include "platform/core/Log.h"
#include "platform/window/Graphics.h"
#include "src/InstrumentSizes.h"
#include "src/PlayerFiles.h"
#include "src/ofApp.h"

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
  playerPicture = path;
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
