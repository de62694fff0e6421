#include "src/files/LivePainting.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/core/Log.h"
#include "platform/core/Strings.h"
#include "src/app/ofApp.h"
#include "src/colour/PixelReadings.h"
#include "src/instrument/InstrumentSizes.h"

LivePainting::LivePainting(ofApp& app) : app_(app), source_(kPaintingWidth, kPaintingHeight) {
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
    reader_ = std::move(reader);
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
    if (readerFailure_ != reason) platform::logError("ofApp", "the video cannot be read on: " + reason);
    readerFailure_ = reason;
    return;
  }
  // Built here, from the same bytes the recording's were built from on the video's thread.
  auto readings = std::make_shared<PixelReadings>();
  readings->build(frame_.rgb.data(), frame_.width, frame_.height, 3);
  show(frame_, std::move(readings));
  // The media time asked, so the next ask of the same frame costs nothing.
  mediaNanos_ = mediaNanos;
}

void LivePainting::frame() {
  for (const std::string& line : source_.takeNews()) platform::logWarning("ofApp", line);
  std::shared_ptr<void> extra;
  if (!source_.takeFrame(frame_, extra)) return;
  show(frame_, std::move(extra));
}

void LivePainting::show(platform::VideoFrame& frame, std::shared_ptr<void> readings) {
  mediaNanos_ = frame.mediaNanos;
  // The painting's old pixels go back to the source's frames: nothing is copied or allocated here.
  app_.painting.swapPixels(frame.rgb, frame.width, frame.height, platform::ImageType::Colour);
  if (readings) {
    app_.paintingReadings = std::move(*std::static_pointer_cast<PixelReadings>(readings));
    app_.paintingReadings.belongTo(app_.painting);
  }
  // Under a still pointer the colour changes with the picture, as if the point had just arrived.
  app_.lastSampleX = app_.lastSampleY = -1;
  app_.setColor(app_.scanX, app_.scanY);
}
