#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ThreadAnnotations.h"

namespace platform {

// One picture of a video or a camera, covering the painting: RGB, top row first, width x height x 3.
struct VideoFrame {
  std::vector<std::uint8_t> rgb;
  int width = 0, height = 0;
  // Where in the file the frame lies (its stream time), for a render to decode the same frame; -1
  // for a camera, whose frames cannot be found again.
  std::int64_t mediaNanos = -1;
  // Counts up from 1 with every frame handed over.
  std::uint64_t number = 0;
};

// Where the frame thread leaves each finished frame, with what was made from it, for the owner to
// take whole: the newest one only, so a slow owner skips frames and never sees half of one. Buffers
// go round by swapping, so a frame's pixels are never copied here.
//
// Threads: put() on the frame thread (one at a time); take(), takeNews() on the owner's thread;
// say() and framesPut() on any.
class FrameHandover {
 public:
  // Numbers `frame` and swaps it in as the newest; `frame` comes back holding the buffer of the one
  // it replaced (or the one the owner last gave back), to be filled next.
  void put(VideoFrame& frame, std::shared_ptr<void> extra);
  // The newest frame not yet taken, swapped with `frame`, and what was made with it; false when
  // there is none.
  bool take(VideoFrame& frame, std::shared_ptr<void>& extra);
  std::uint64_t framesPut() const { return put_.load(std::memory_order_acquire); }

  // One-line messages for the player, oldest first.
  void say(const std::string& line);
  std::vector<std::string> takeNews();

 private:
  Mutex mutex_;
  VideoFrame slot_ VX_GUARDED_BY(mutex_);
  std::shared_ptr<void> slotExtra_ VX_GUARDED_BY(mutex_);
  bool fresh_ VX_GUARDED_BY(mutex_) = false;
  std::vector<std::string> news_ VX_GUARDED_BY(mutex_);
  std::atomic<std::uint64_t> put_{0};
};

}  // namespace platform
