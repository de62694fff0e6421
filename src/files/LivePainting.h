#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/VideoSource.h"
#include "src/colour/WindowSums.h"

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

  // A camera's frames are not kept: a recording over one keeps instead what the instrument read of
  // them (each new frame's arrival and each window first read from it), exact and a few bytes a
  // frame, and its render reads the same sums in the same order.
  //
  // Recording: every window the painting's readings were summed over (`sampled`, from the colour
  // sampling) and every new frame, while a camera plays and a recording runs; taken at each frame's
  // end. `recordingStarted` begins afresh, so the first reading of each window is kept.
  void recordingStarted();
  void sampled(const WindowSums& sums);
  std::vector<CameraReading> takeCameraReadings();
  // Rendering: the readings a frame of the performance kept, put after those not yet read. A window
  // read from the frame that came last gives the sums kept for it; a new frame comes in at the update
  // where it came in the recording. False when nothing kept stands for this window (a render of a
  // recording without a camera, or one the file does not hold): the painting is read as it is.
  void replayCameraReadings(const std::vector<CameraReading>& readings);
  bool recordedSums(WindowSums& sums);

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
  // Recording over a camera: what this frame read, and the windows already read from the camera's
  // current frame.
  std::vector<CameraReading> taken_;
  std::vector<WindowSums> windowsRead_;
  // Rendering: the readings kept and not yet read (from `replayNext_` on), and the windows of the
  // camera's current frame.
  std::vector<CameraReading> replay_;
  std::size_t replayNext_ = 0;
  std::vector<WindowSums> replayed_;
};
