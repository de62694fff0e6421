/*
 * Passes frames through one slot, where put() replaces a frame not yet taken and take() marks it
 * used, while messages queue up under the same mutex.
 */
#include "platform/video/FrameHandover.h"

#include <utility>

namespace platform {

void FrameHandover::put(VideoFrame& frame, std::shared_ptr<void> extra) {
  {
    Lock lock(mutex_);
    // Relaxed is enough, since only put() changes the counter.
    frame.number = put_.load(std::memory_order_relaxed) + 1;
    std::swap(slot_, frame);
    slotExtra_ = std::move(extra);
    fresh_ = true;
  }
  // Raised after the swap, so a count of 1 means the first frame has already reached the slot.
  put_.fetch_add(1, std::memory_order_release);
}

bool FrameHandover::take(VideoFrame& frame, std::shared_ptr<void>& extra) {
  Lock lock(mutex_);
  if (!fresh_) return false;
  fresh_ = false;
  std::swap(frame, slot_);
  extra = std::move(slotExtra_);
  return true;
}

void FrameHandover::say(const std::string& line) {
  Lock lock(mutex_);
  news_.push_back(line);
}

std::vector<std::string> FrameHandover::takeNews() {
  Lock lock(mutex_);
  return std::exchange(news_, {});
}

}  // namespace platform
