/*
 * Checks whether a path the player gives can serve as the painting or the sounds folder, and swaps
 * the painting while the program runs. The two refusal functions find out by trying, decoding the
 * picture or listing the folder, and return an empty string for success. A picture decoded during
 * that check can be handed to keepDecoded, and the next replacePainting of the same path moves it
 * into the app instead of decoding again. replacePainting gets the new picture or video ready
 * first, so a refusal leaves both the painting and picture_ alone.
 */
#include "src/files/PlayerFiles.h"

#include <boost/filesystem.hpp>

#include "platform/core/Log.h"
#include "platform/files/Directory.h"
#include "platform/sound/SoundDecoder.h"
#include "platform/window/Graphics.h"
#include "platform/window/Image.h"
#include "src/app/ofApp.h"
#include "src/files/LivePainting.h"
#include "src/instrument/InstrumentSizes.h"

namespace fs = boost::filesystem;

std::string fromWhereStarted(const std::string& path) {
  // Made absolute, an empty path would become the working folder, and "nothing named" could no
  // longer be told from a real choice.
  if (path.empty()) return path;
  return fs::absolute(path).lexically_normal().string();
}

std::string paintingRefusal(const std::string& path, platform::Image* decoded,
                            const platform::Colour& background) {
  std::string reason;
  if (LivePainting::isVideoName(path)) {
    platform::VideoFrameReader video(kPaintingWidth, kPaintingHeight);
    platform::VideoFrame frame;
    // Opening is not enough: the frame at time 0 must decode too. `decoded` is left untouched for
    // a video.
    if (video.open(path, reason) && video.frameAt(0, frame, reason)) return "";
    return reason;
  }
  platform::Image picture;
  if (!picture.loadCovering(path, kPaintingWidth, kPaintingHeight, background, kLargestPicturePixels, reason))
    return reason;
  if (decoded) *decoded = std::move(picture);
  return "";
}

std::string soundsFolderRefusal(const std::string& path) {
  boost::system::error_code failed;
  const fs::file_status status = fs::status(path, failed);
  if (!fs::exists(status)) return "there is no such folder";
  if (!fs::is_directory(status)) return "it is not a folder";
  // One sound is enough: a folder short of 112 is played as far as it goes, and said so.
  // Looked through no further than a listing goes (Directory::kMostEntries).
  std::size_t seen = 0;
  // The error_code forms report through `failed` rather than throwing, so an unreadable folder
  // ends the loop and its reason is returned below. Hidden files count towards `seen` even though
  // they are never tried as sounds.
  for (fs::directory_iterator it(path, failed), end;
       !failed && it != end && seen < platform::Directory::kMostEntries; it.increment(failed), ++seen) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.' && platform::readsAsSound(it->path().string())) return "";
  }
  if (failed) return failed.message();
  return "it holds no sound";
}

void PlayerFiles::configure(const CommandLine& options) {
  picture_ = fromWhereStarted(options.picture);
  soundsFolder_ = fromWhereStarted(options.soundsFolder);
  if (!soundsFolder_.empty() && soundsFolder_.back() != '/') soundsFolder_ += '/';
}

void PlayerFiles::keepDecoded(const std::string& path, platform::Image picture) {
  keptPath_ = path;
  kept_ = std::move(picture);
}

bool PlayerFiles::replacePainting(const std::string& path) {
  if (LivePainting::isVideoName(path)) {
    if (!app_.livePainting.playVideo(path)) return false;
    picture_ = path;
    return true;
  }
  std::string reason;
  platform::Image picture;
  // The paths are compared as text, so another spelling of the same file is decoded afresh.
  // Clearing keptPath_ makes the kept picture good for one use, since kept_ has been moved from.
  if (!keptPath_.empty() && path == keptPath_) {
    picture = std::move(kept_);
    keptPath_.clear();
  } else if (!picture.loadCovering(path, kPaintingWidth, kPaintingHeight, platform::backgroundColour(),
                                   kLargestPicturePixels, reason)) {
    platform::logError(
        "ofApp", "\"" + path + "\" cannot be the painting: " + reason + "; the painting stays as it was");
    return false;
  }
  // Stopped only once the new picture is in hand, so a file that fails to load does not end a
  // video that is playing.
  app_.livePainting.stop();
  app_.painting = std::move(picture);
  picture_ = path;
  // Sampled anew where the scan point is, as if it had just arrived there.
  app_.lastSampleX = app_.lastSampleY = -1;
  app_.setColor(app_.scanX, app_.scanY);
  return true;
}

void PlayerFiles::dropped(const platform::DragInfo& info) {
  for (const std::string& file : info.files) {
    // A refused file has already been logged by replacePainting, and the next one is tried.
    if (replacePainting(file)) return;
  }
}
