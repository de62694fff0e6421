#include "platform/video/FrameHandover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::VideoFrame;

constexpr int kWidth = 805, kHeight = 800;
constexpr std::uint64_t kFrames = 400;

// Every byte of a frame, and what was made with it, say which frame it is: a frame taken half of one
// and half of another, or with another's readings, shows at once. Runs under ThreadSanitizer too
// (scripts/test-threads), with no GStreamer in it.
TEST(FrameHandover, TheOwnerTakesWholeFramesInOrderWithWhatWasMadeOfThemWhileTheFrameThreadPuts) {
  platform::FrameHandover handover;
  std::atomic<bool> done{false};
  std::thread frameThread([&] {
    VideoFrame working;
    for (std::uint64_t k = 1; k <= kFrames; ++k) {
      working.rgb.assign(static_cast<std::size_t>(kWidth) * kHeight * 3, static_cast<std::uint8_t>(k));
      working.width = kWidth;
      working.height = kHeight;
      working.mediaNanos = static_cast<std::int64_t>(k) * 1000;
      handover.put(working, std::make_shared<std::uint64_t>(k));
      if (k % 100 == 0) handover.say("frame " + std::to_string(k));
    }
    done = true;
  });

  VideoFrame frame;
  std::shared_ptr<void> extra;
  std::uint64_t last = 0, taken = 0;
  for (;;) {
    const bool finished = done.load();
    while (handover.take(frame, extra)) {
      ++taken;
      ASSERT_GT(frame.number, last) << "a frame came twice or out of order";
      last = frame.number;
      ASSERT_EQ(frame.rgb.size(), static_cast<std::size_t>(kWidth) * kHeight * 3);
      const std::uint8_t mark = static_cast<std::uint8_t>(frame.number);
      for (std::size_t i = 0; i < frame.rgb.size(); i += 997)
        ASSERT_EQ(frame.rgb[i], mark) << "at byte " << i;
      ASSERT_EQ(frame.rgb.back(), mark);
      ASSERT_EQ(frame.mediaNanos, static_cast<std::int64_t>(frame.number) * 1000);
      ASSERT_TRUE(extra);
      ASSERT_EQ(*std::static_pointer_cast<std::uint64_t>(extra), frame.number);
    }
    if (finished) break;
    std::this_thread::yield();
  }
  frameThread.join();
  // The newest is never lost: the last frame put is the last one taken.
  EXPECT_EQ(last, kFrames);
  EXPECT_EQ(handover.framesPut(), kFrames);
  EXPECT_GE(taken, 1u);
  EXPECT_FALSE(handover.take(frame, extra));
  const std::vector<std::string> news = handover.takeNews();
  EXPECT_EQ(news, (std::vector<std::string>{"frame 100", "frame 200", "frame 300", "frame 400"}));
  EXPECT_TRUE(handover.takeNews().empty());
}

}  // namespace
