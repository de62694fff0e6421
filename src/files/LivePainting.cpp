/*
 * Puts a video's or a camera's frames in the place of the painting and makes a recording over them
 * repeatable. Live, frame() takes a picture and its ready-made readings from the source, and
 * show() swaps both into the app and samples the colour again. While a camera is recorded, frame
 * arrivals and window sums go into one ordered list. A render opens no live source: it reads a
 * video by media time and answers camera samples from that list, which must be used up in the
 * order it was written.
 */
#include "src/files/LivePainting.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/Strings.h"
#include "src/app/ofApp.h"
#include "src/colour/PixelReadings.h"
#include "src/instrument/InstrumentSizes.h"

LivePainting::LivePainting(ofApp& app) : app_(app), source_(kPaintingWidth, kPaintingHeight) {
  // The tables are built before the frame is handed over, so show() only has to move them. They
  // travel as a void pointer that show() casts back to PixelReadings, so the type must be the same
  // in both places.
  source_.setPrepare([](platform::VideoFrame& frame, std::shared_ptr<void>& extra) {
    auto readings = std::make_shared<PixelReadings>();
    readings->build(frame.rgb.data(), frame.width, frame.height, 3);
    extra = std::move(readings);
  });
}

void LivePainting::configure(bool camera, const std::string& cameraName) {
  cameraAsked_ = camera;
  cameraName_ = cameraName;
}

void LivePainting::openAtStart() {
  if (cameraAsked_) playCamera(cameraName_);
}

bool LivePainting::isVideoName(const std::string& path) {
  static const char* const kExtensions[] = {".webm", ".ogv", ".ogg", ".mkv",  ".avi",
                                            ".mov",  ".mp4", ".m4v", ".mjpeg"};
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* extension : kExtensions) {
    const std::string e = extension;
    // The name must be longer than the extension: "a.MP4" passes, a bare ".mp4" does not.
    if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

bool LivePainting::playVideo(const std::string& path) {
  std::string reason;
  if (render_) {
    auto reader = std::make_unique<platform::VideoFrameReader>(kPaintingWidth, kPaintingHeight);
    if (!reader->open(path, reason)) {
      platform::logError("ofApp",
                         "\"" + platform::printableText(path) + "\" cannot be the painting: " + reason);
      return false;
    }
    // Replaced only once the new file is open, so a failed open leaves the earlier reader in use.
    reader_ = std::move(reader);
    // Without this reset, asking for time 0 would return early if 0 was the time last shown.
    mediaNanos_ = -1;
    showRecordedFrame(0);
    return true;
  }
  if (!source_.openFile(path, reason)) {
    platform::logError("ofApp", "\"" + platform::printableText(path) + "\" cannot be the painting: " +
                                    reason + "; the painting stays as it was");
    return false;
  }
  mediaNanos_ = -1;
  app_.announce("the painting is the video \"" + platform::printableText(path) + "\"");
  frame();
  return true;
}

bool LivePainting::playCamera(const std::string& name) {
  std::string reason;
  if (!source_.openCamera(name, reason)) {
    platform::logError("ofApp", (name.empty() ? std::string("the camera") : "the camera \"" + name + "\"") +
                                    " cannot be the painting: " + reason + "; the painting stays as it was");
    return false;
  }
  mediaNanos_ = -1;
  app_.announce("the painting is the camera \"" + source_.name() + "\"");
  frame();
  return true;
}

void LivePainting::stop() {
  source_.close();
  mediaNanos_ = -1;
}

void LivePainting::showRecordedFrame(std::int64_t mediaNanos) {
  if (!reader_ || mediaNanos < 0 || mediaNanos == mediaNanos_) return;
  std::string reason;
  if (!reader_->frameAt(mediaNanos, frame_, reason)) {
    // A failure that repeats with the same reason is logged once, though each new ask tries the
    // read again.
    if (readerFailure_ != reason) platform::logError("ofApp", "the video cannot be read on: " + reason);
    readerFailure_ = reason;
    return;
  }
  // Built here, from the same bytes the recording's were built from on the video's thread.
  auto readings = std::make_shared<PixelReadings>();
  readings->build(frame_.rgb.data(), frame_.width, frame_.height, 3);
  // show() stores the frame's own time in mediaNanos_, so the asked time must be written after it.
  show(frame_, std::move(readings));
  // The media time asked, so the next ask of the same frame costs nothing.
  mediaNanos_ = mediaNanos;
}

void LivePainting::recordingStarted() {
  taken_.clear();
  windowsRead_.clear();
}

void LivePainting::sampled(const WindowSums& sums) {
  if (render_ || !source_.isCamera() || !app_.recording.active()) return;
  // Each window is kept once per frame: samples at A, B and A again record A and B, and
  // recordedSums() answers the third from replayed_.
  for (const WindowSums& w : windowsRead_)
    if (w.sameWindow(sums)) return;
  windowsRead_.push_back(sums);
  CameraReading reading;
  reading.sums = sums;
  taken_.push_back(reading);
}

std::vector<CameraReading> LivePainting::takeCameraReadings() {
  return std::exchange(taken_, {});
}

void LivePainting::replayCameraReadings(const std::vector<CameraReading>& readings) {
  // Unread entries stay in front: with five held and three read, two new ones make four, and
  // reading restarts at index 0.
  if (readings.empty()) return;
  // What was read is let go, so a long render holds only a frame's readings.
  replay_.erase(replay_.begin(), replay_.begin() + static_cast<std::ptrdiff_t>(replayNext_));
  replayNext_ = 0;
  replay_.insert(replay_.end(), readings.begin(), readings.end());
}

// Takes the window in `sums` and fills in its recorded readings; on false, setColor() adds up the
// painting's own pixels.
bool LivePainting::recordedSums(WindowSums& sums) {
  if (!render_) return false;
  for (const WindowSums& w : replayed_) {
    if (w.sameWindow(sums)) {
      sums = w;
      return true;
    }
  }
  if (replayNext_ >= replay_.size()) return false;
  const CameraReading& next = replay_[replayNext_];
  // An arrival is left for frame() to consume, so no window of a later frame is used early.
  if (next.newFrame || !next.sums.sameWindow(sums)) return false;
  ++replayNext_;
  replayed_.push_back(next.sums);
  sums = next.sums;
  return true;
}

void LivePainting::frame() {
  if (render_) {
    // The camera's next frame came in here in the recording: it is sampled again where the scan is.
    if (replayNext_ < replay_.size() && replay_[replayNext_].newFrame) {
      ++replayNext_;
      // Emptied before setColor(), which would otherwise get the previous frame's sums for the
      // same window.
      replayed_.clear();
      app_.lastSampleX = app_.lastSampleY = -1;
      app_.setColor(app_.scanX, app_.scanY);
    }
    return;
  }
  for (const std::string& line : source_.takeNews()) platform::logWarning("ofApp", line);
  std::shared_ptr<void> extra;
  if (!source_.takeFrame(frame_, extra)) return;
  // The arrival is noted before show(), whose setColor() records the new frame's first window
  // behind it.
  if (source_.isCamera() && app_.recording.active()) {
    windowsRead_.clear();
    CameraReading arrival;
    arrival.newFrame = true;
    taken_.push_back(arrival);
  }
  show(frame_, std::move(extra));
}

void LivePainting::show(platform::VideoFrame& frame, std::shared_ptr<void> readings) {
  mediaNanos_ = frame.mediaNanos;
  // The painting's old pixels go back to the source's frames: nothing is copied or allocated here.
  app_.painting.swapPixels(frame.rgb, frame.width, frame.height, platform::ImageType::Colour);
  if (readings) {
    // Marked after the swap, with the revision the painting has now, so follow() in setColor()
    // need not rebuild the tables.
    app_.paintingReadings = std::move(*std::static_pointer_cast<PixelReadings>(readings));
    app_.paintingReadings.belongTo(app_.painting);
  }
  // Under a still pointer the colour changes with the picture, as if the point had just arrived.
  app_.lastSampleX = app_.lastSampleY = -1;
  app_.setColor(app_.scanX, app_.scanY);
}
