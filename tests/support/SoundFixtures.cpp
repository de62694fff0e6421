/*
 * Writes sine-tone sound files and reads sound files back through libsndfile, as levels or as raw
 * stereo samples. Samples pass through one interleaved float buffer, so channel c of frame f sits
 * at f * channels + c. Each function opens its own handle and closes it before returning; if the
 * open fails, the result is false or a default-constructed struct.
 */
#include "support/SoundFixtures.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace test {

bool writeSineFile(const std::string& path, int format, int channels, double seconds, double frequency,
                   int sampleRate, double amplitude) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  // Rounding keeps a frame that truncation would lose: 0.29 * 100 comes out just under 29 in
  // floating point and still gives 29 frames.
  const long frames = std::lround(seconds * sampleRate);
  std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
  for (long f = 0; f < frames; ++f) {
    const float value = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * f / sampleRate));
    for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(f) * channels + c] = value;
  }
  const bool written = sf_writef_float(file, samples.data(), frames) == frames;
  // sf_close comes first in the condition so that the handle is closed even after a short write.
  return sf_close(file) == 0 && written;
}

ChannelLevels measureChannels(const std::string& path) {
  ChannelLevels levels;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return levels;
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  double left = 0.0, right = 0.0;
  for (sf_count_t f = 0; f < got; ++f) {
    const float l = samples[static_cast<std::size_t>(f) * info.channels];
    // In a mono file the next sample belongs to the following frame, and after the last frame it
    // lies beyond the buffer, so the left value is reused.
    const float r = info.channels > 1 ? samples[static_cast<std::size_t>(f) * info.channels + 1] : l;
    left += double(l) * l;
    right += double(r) * r;
  }
  levels.ok = got > 0;
  levels.channels = info.channels;
  levels.frames = static_cast<long>(got);
  // The mean is taken over the frames actually read, and with none the levels stay 0 instead of
  // dividing by zero.
  if (got > 0) {
    levels.leftRms = std::sqrt(left / got);
    levels.rightRms = std::sqrt(right / got);
  }
  return levels;
}

StereoSound readStereoSound(const std::string& path) {
  StereoSound sound;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return sound;
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
  if (info.channels == 2) sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  sound.rate = info.samplerate;
  for (std::size_t k = 0; k + 1 < frames.size(); k += 2) {
    sound.left.push_back(frames[k]);
    sound.right.push_back(frames[k + 1]);
  }
  return sound;
}

}  // namespace test
