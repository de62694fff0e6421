#pragma once

#include <string>
#include <vector>

namespace test {

// Writes a sine tone with libsndfile; `format` is a full libsndfile format (e.g. SF_FORMAT_WAV |
// SF_FORMAT_PCM_16). Every channel carries the same tone. False when the file cannot be written.
bool writeSineFile(const std::string& path, int format, int channels, double seconds,
                   double frequency = 440.0, int sampleRate = 44100, double amplitude = 0.5);

struct ChannelLevels {
  bool ok = false;
  int channels = 0;
  long frames = 0;
  double leftRms = 0.0;
  double rightRms = 0.0;
};

// RMS of the first two channels of a sound file (a mono file reports its one channel as both).
ChannelLevels measureChannels(const std::string& path);

// A stereo sound file as two channels of floats, and its rate; empty when it cannot be read or is
// not stereo.
struct StereoSound {
  int rate = 0;
  std::vector<float> left, right;
};
StereoSound readStereoSound(const std::string& path);

}  // namespace test
