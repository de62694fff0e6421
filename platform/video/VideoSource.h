#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/FrameHandover.h"

namespace platform {

// What a fresh install's GStreamer (its base and good plugins) decodes, as README, the manual page
// and the desktop entry list them.
constexpr const char* kVideoFormats =
    "WebM (VP8, VP9), Ogg (Theora), Matroska, AVI or QuickTime (Motion JPEG, VP8, VP9)";

// A video's picture is refused above these, judged from the container before anything is decoded
// where the container says (after the first decoded frame where it does not). Beyond 4K UHD a
// painting of 805 x 800 gains nothing, and each frame in flight costs width x height x 3 bytes.
constexpr int kLargestVideoSide = 4096;
constexpr std::uint64_t kLargestVideoPixels = 3840ull * 2160ull;
// Decoded frames queued between the decoder and us; with one being scaled and one held by the
// decoder's pool per reference, a 4K UHD video takes about (2 + 1) x 25 MB of ours at most.
constexpr int kQueuedVideoFrames = 2;

// Scales an RGB picture (rows `stride` bytes apart) to cover width x height as pictures are: the
// proportions kept, centred, the overflow cropped. Shrinking averages the pixels each one covers,
// growing interpolates between neighbours; the same input always gives the same bytes.
void coverScale(const std::uint8_t* rgb, int sourceWidth, int sourceHeight, int stride, int width, int height,
                std::vector<std::uint8_t>& out);

// A camera the machine offers.
struct CameraInfo {
  std::string name;  // what --camera takes and the status line shows
  bool isDefault = false;
  bool viaPipeWire = false;  // a PipeWire node rather than a V4L2 device
};
// The cameras of the PipeWire session where one runs, else the V4L2 devices; the default first.
std::vector<CameraInfo> listCameras();

// A video file played looped at its own rate, or a camera at its own rate (up to 30 frames a
// second), each frame scaled to cover width x height on GStreamer's streaming thread (the frame
// thread), then given to `prepare` on that same thread, then handed over whole.
//
// Threads: construct, open*, close, takeFrame, takeNews and the destructor on one thread (the
// owner's, the instrument's frame thread). `prepare` runs on the frame thread only, never at the same
// time as itself; it must not call back into the source. A watch thread of the source's own follows
// the pipeline: it loops the video at its end and, for a camera that went away, looks for it again
// every second and takes it up when it is back.
class VideoSource {
 public:
  // Work to do on each frame before it is handed over (the painting's readings, built there so the
  // owner's thread never does); `frame` may be changed, `extra` is handed over with it.
  using Prepare = std::function<void(VideoFrame& frame, std::shared_ptr<void>& extra)>;

  VideoSource(int width, int height);
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  void setPrepare(Prepare prepare);

  // Starts playing the file; false with the reason (for a one-line message naming it) when it is not
  // a regular file, not a video GStreamer can decode, or above the bounds. Waits until the first
  // frame is decoded or the file is refused, so a file that cannot be played never becomes the
  // painting. Closes what played before only when the new one plays.
  bool openFile(const std::string& path, std::string& reason);
  // An empty name takes the default camera. False with the reason when there is no such camera or it
  // cannot be started.
  bool openCamera(const std::string& name, std::string& reason);
  void close();

  bool isOpen() const;
  // The file's path or the camera's name.
  const std::string& name() const;
  bool isCamera() const;

  // The newest frame not yet taken, and what `prepare` made with it; false when there is none.
  bool takeFrame(VideoFrame& frame, std::shared_ptr<void>& extra);
  // One-line messages the source has for the player since the last call (a camera gone or back, a
  // video that failed while playing), oldest first.
  std::vector<std::string> takeNews();

  struct Shared;

 private:
  int width_, height_;
  std::string name_;
  bool camera_ = false;
  Prepare prepare_;
  std::shared_ptr<Shared> shared_;
};

// The frames of a video file one after another, as fast as they decode, for a render: frameAt gives
// the frame at a media time a performance recorded, the same bytes every time. One thread only.
class VideoFrameReader {
 public:
  VideoFrameReader(int width, int height);
  ~VideoFrameReader();
  VideoFrameReader(const VideoFrameReader&) = delete;
  VideoFrameReader& operator=(const VideoFrameReader&) = delete;

  bool open(const std::string& path, std::string& reason);
  // The last frame that starts at or before `mediaNanos` (the first, for a time before it; the last,
  // for one past the end); a time before the one asked last goes back to the file's start. False
  // with the reason when no frame can be decoded.
  bool frameAt(std::int64_t mediaNanos, VideoFrame& frame, std::string& reason);

 private:
  struct Pipeline;
  bool restart(std::string& reason);
  int width_, height_;
  std::string path_;
  std::unique_ptr<Pipeline> pipeline_;
  VideoFrame current_, next_;
  bool haveNext_ = false;
};

}  // namespace platform
