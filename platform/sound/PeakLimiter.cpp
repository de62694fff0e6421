#include "platform/sound/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace platform {

PeakLimiter::PeakLimiter(unsigned sampleRate)
    : lookAhead_(std::max<std::size_t>(1, static_cast<std::size_t>(kLookAheadSeconds * sampleRate))),
      window_(lookAhead_ + 1),
      releaseCoefficient_(std::exp(-1.0 / (kReleaseSeconds * std::max(1u, sampleRate)))),
      delay_(new float[2 * lookAhead_]),
      needed_(new float[window_]),
      minQueue_(new std::size_t[window_]),
      minima_(new float[window_]) {
  reset();
}

PeakLimiter::~PeakLimiter() = default;

void PeakLimiter::reset() {
  std::fill(delay_.get(), delay_.get() + 2 * lookAhead_, 0.0f);
  std::fill(needed_.get(), needed_.get() + window_, 1.0f);
  std::fill(minima_.get(), minima_.get() + window_, 1.0f);
  delayAt_ = 0;
  queueHead_ = queueSize_ = 0;
  position_ = 0;
  minimaSum_ = static_cast<double>(window_);
  minimaBelowOne_ = 0;
  gain_ = 1.0;
}

float PeakLimiter::required(float left, float right) const {
  const float peak = std::max(std::fabs(left), std::fabs(right));
  // A NaN from a broken sound would poison the gain for good; it is treated as silence.
  if (!(peak > kCeiling)) return 1.0f;
  return std::isinf(peak) ? 0.0f : kCeiling / peak;
}

void PeakLimiter::process(float* stereo, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    float* frame = stereo + 2 * i;
    const float need = required(frame[0], frame[1]);
    const std::size_t pos = position_++;
    const std::size_t slot = pos % window_;

    // The least gain any frame in the look-ahead needs, this one included.
    if (queueSize_ > 0 && pos - minQueue_[queueHead_] > lookAhead_) {
      queueHead_ = (queueHead_ + 1) % window_;
      --queueSize_;
    }
    while (queueSize_ > 0) {
      const std::size_t back = minQueue_[(queueHead_ + queueSize_ - 1) % window_];
      if (needed_[back % window_] < need) break;
      --queueSize_;
    }
    needed_[slot] = need;
    minQueue_[(queueHead_ + queueSize_) % window_] = pos;
    ++queueSize_;
    const float least = needed_[minQueue_[queueHead_] % window_];

    // Averaged over the look-ahead, the gain reaches each peak's need as the peak comes out.
    const float leaving = minima_[slot];
    minima_[slot] = least;
    minimaSum_ += static_cast<double>(least) - leaving;
    if (leaving < 1.0f) --minimaBelowOne_;
    if (least < 1.0f) ++minimaBelowOne_;
    float target = 1.0f;
    if (minimaBelowOne_ == 0) {
      minimaSum_ = static_cast<double>(window_);  // no rounding left behind
    } else {
      target = std::min(1.0f, static_cast<float>(minimaSum_ / static_cast<double>(window_)));
    }
    // In double: in float, a gain just short of 1 would stop short of it for good.
    if (target <= gain_) {
      gain_ = target;
    } else {
      gain_ = target - (target - gain_) * releaseCoefficient_;
      if (target - gain_ < 1e-6) gain_ = target;
    }
    const float gain = static_cast<float>(gain_);

    float* delayed = delay_.get() + 2 * delayAt_;
    const float left = delayed[0], right = delayed[1];
    delayed[0] = frame[0];
    delayed[1] = frame[1];
    delayAt_ = (delayAt_ + 1) % lookAhead_;
    frame[0] = left * gain;
    frame[1] = right * gain;
  }
}

}  // namespace platform
