#pragma once

#include <cstdlib>
#include <string>

namespace test {

// A video made with GStreamer's own tools: `firstPattern` for `secondsEach`, then `secondPattern`
// for as long (videotestsrc's patterns: red, green, blue, white, black), `fps` frames a second.
// "webm" is VP8 in WebM, "ogg" Theora in Ogg, "avi" Motion JPEG in AVI. True when it was written.
inline bool makeTwoColourVideo(const std::string& path, const std::string& firstPattern,
                               const std::string& secondPattern, double secondsEach = 1.0, int fps = 10,
                               int width = 320, int height = 240, const std::string& format = "webm") {
  const std::string caps = "video/x-raw,width=" + std::to_string(width) +
                           ",height=" + std::to_string(height) + ",framerate=" + std::to_string(fps) + "/1";
  const int frames = static_cast<int>(secondsEach * fps + 0.5);
  std::string encode = "vp8enc deadline=1 ! webmmux";
  if (format == "ogg") encode = "theoraenc ! oggmux";
  if (format == "avi") encode = "jpegenc ! avimux";
  const std::string command =
      "gst-launch-1.0 -q concat name=c ! videoconvert ! " + encode + " ! filesink location='" + path +
      "' videotestsrc num-buffers=" + std::to_string(frames) + " pattern=" + firstPattern + " ! " + caps +
      " ! c. videotestsrc num-buffers=" + std::to_string(frames) + " pattern=" + secondPattern + " ! " +
      caps + " ! c.";
  return std::system(command.c_str()) == 0;
}

}  // namespace test
