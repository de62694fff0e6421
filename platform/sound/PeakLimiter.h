#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// The master stage after the mix: a look-ahead peak limiter on interleaved stereo, both channels
// under one gain so the image does not move. Every sample it puts out stays at or below the
// ceiling (-1 dBFS); where the mix stays below the ceiling the output is the mix delayed by the
// look-ahead, sample for sample. The gain falls over the look-ahead, ahead of the peak, and rises
// again with the release, so neither edge clicks.
//
// Threads: constructed on any thread; process() and reset() on the one thread that mixes. process()
// allocates nothing and takes no lock.
class PeakLimiter {
 public:
  static constexpr float kCeiling = 0.891250938f;  // -1 dBFS
  static constexpr double kLookAheadSeconds = 0.001;
  // Time constant of the gain's return to 1 after a peak.
  static constexpr double kReleaseSeconds = 0.08;

  explicit PeakLimiter(unsigned sampleRate);
  ~PeakLimiter();
  PeakLimiter(const PeakLimiter&) = delete;
  PeakLimiter& operator=(const PeakLimiter&) = delete;

  // Limits `frames` interleaved stereo frames in place; they come out `lookAheadFrames()` late.
  void process(float* stereo, std::size_t frames);
  // Silence in the look-ahead, full gain.
  void reset();

  std::size_t lookAheadFrames() const { return lookAhead_; }
  float gain() const { return static_cast<float>(gain_); }

 private:
  float required(float left, float right) const;

  const std::size_t lookAhead_;
  const std::size_t window_;  // lookAhead_ + 1
  double releaseCoefficient_ = 0.0;
  // The delay line: the last lookAhead_ frames, oldest at `delayAt_`.
  std::unique_ptr<float[]> delay_;
  std::size_t delayAt_ = 0;
  // Gains each frame needs, kept as a ring over the window; their running minimum is a monotonic
  // queue of positions into it.
  std::unique_ptr<float[]> needed_;
  std::unique_ptr<std::size_t[]> minQueue_;
  std::size_t queueHead_ = 0, queueSize_ = 0;
  std::size_t position_ = 0;  // frames seen, counting on
  // The window minima of the last window_ frames, averaged: the gain falls along a straight line.
  std::unique_ptr<float[]> minima_;
  double minimaSum_ = 0.0;
  std::size_t minimaBelowOne_ = 0;
  double gain_ = 1.0;
};

}  // namespace platform
