#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/video/VideoSource.h"

class ofApp;

// A video file or a camera as the painting, its frames shown as they come. Unused (no --camera, no
// video named or dropped) nothing of it runs and the painting is the still picture it always was.
//
// Threads: every method on the frame thread. The readings of each frame are built on the video's
// own thread (VideoSource's prepare) and handed over with the frame, so the scan never reads half
// of one frame and half of another, and the frame thread never spends the time building them takes.
class LivePainting {
 public:
  explicit LivePainting(ofApp& app);

  // --camera [NAME]: the camera is taken up at the end of setup, never unless the player named it.
  void configure(bool camera, const std::string& cameraName);
  void openAtStart();

  // A file is played as a video, not loaded as a picture, when its name says it is one.
  static bool isVideoName(const std::string& path);
  // False, with one line naming the file or camera and the reason, when it cannot be played; the
  // painting stays as it was.
  bool playVideo(const std::string& path);
  bool playCamera(const std::string& name);
  void stop();

  // A render: a video is not played but read frame by frame, each shown when the performance names
  // its media time, the same bytes the recording sampled.
  void renderRecordedFrames() { render_ = true; }
  void showRecordedFrame(std::int64_t mediaNanos);

  // At the start of each update: the newest frame becomes the painting, with its readings, and is
  // sampled again where the scan point is; what the source had to say is logged.
  void frame();

  bool playing() const { return source_.isOpen(); }
  bool isCamera() const { return source_.isCamera(); }
  // The camera's name while one plays, else empty.
  std::string camera() const { return source_.isCamera() ? source_.name() : std::string(); }
  // Where in the video the painting's frame lies; -1 before the first frame and for a camera.
  std::int64_t mediaNanos() const { return mediaNanos_; }

 private:
  void show(platform::VideoFrame& frame, std::shared_ptr<void> readings);

  ofApp& app_;
  bool render_ = false;
  std::unique_ptr<platform::VideoFrameReader> reader_;
  std::string readerFailure_;  // said once
  platform::VideoSource source_;
  platform::VideoFrame frame_;
  bool cameraAsked_ = false;
  std::string cameraName_;
  std::int64_t mediaNanos_ = -1;
};
