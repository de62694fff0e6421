/*
 * Checks the path from source picture to painting-sized RGB frame at three levels: the scaler on
 * pictures built in memory, live playback, and frames asked for by media time. The playback test
 * sets the prepare callback, opens the file, then polls for frames and judges them only once the
 * loop is over. The reader test compares two independent readers. The refusal test gives both
 * classes the same bad files and expects a reason from each. Files are made in a temporary folder,
 * and colours are read back through one pixel helper.
 */
#include "platform/video/VideoSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/VideoFixtures.h"

namespace {

using platform::VideoFrame;
using Rgb = std::array<int, 3>;

// A row is 805 * 3 = 2415 bytes, not a multiple of four, so output that kept rows padded to four
// bytes would fail the exact size checks.
constexpr int kWidth = 805, kHeight = 800;

// Expects rows packed without padding, and checks no bounds, so the size of the buffer has to be
// settled first. Pixel (402, 400) at width 805 starts at byte (400 * 805 + 402) * 3 = 967206.
Rgb pixel(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Encoding blurs a flat colour by a few steps, no more.
bool near(const Rgb& a, const Rgb& b, int tolerance = 40) {
  // Each channel is judged alone and the limit is inclusive: against 255 with the default
  // tolerance, 215 passes and 214 does not.
  for (int c = 0; c < 3; ++c)
    if (std::abs(a[c] - b[c]) > tolerance) return false;
  return true;
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

// Pictures cover the painting as pictures do: proportions kept, centred, the overflow cropped evenly
// from both sides, shrinking and growing alike.
TEST(VideoCover, CoversThePaintingCentredWithTheOverflowCropped) {
  struct Case {
    const char* what;
    int width, height;
    std::function<Rgb(int x, int y)> source;
    std::vector<std::pair<std::array<int, 2>, Rgb>> expected;  // painting pixel -> colour
  };
  // The scale is the larger of the two ratios. In the first case that is 1, so 402.5 columns go
  // from each side; the green band, 402 to 1207, is one column wider than the painting, so
  // rounding either way still shows only green. In the half-size case column 402 would mix source
  // columns 804 and 805, hence the probes at 400 and 404. In the last case the scale is 8 and
  // about 100.6 source columns show, so blue may touch the very edges and the probes stay at 10
  // and 795.
  const Case cases[] = {
      {"twice as wide: the middle half shows",
       1610,
       800,
       [](int x, int) { return x < 402    ? kRed
                               : x < 1208 ? kGreen
                                          : kBlue; },
       {{{0, 0}, kGreen}, {{804, 799}, kGreen}, {{402, 400}, kGreen}}},
      {"twice as tall: the middle half shows",
       805,
       1600,
       [](int, int y) { return y < 400    ? kRed
                               : y < 1200 ? kGreen
                                          : kBlue; },
       {{{0, 0}, kGreen}, {{804, 799}, kGreen}}},
      {"shrunk to half: nothing cropped",
       1610,
       1600,
       [](int x, int) { return x < 805 ? kRed : kBlue; },
       {{{0, 0}, kRed}, {{400, 799}, kRed}, {{404, 0}, kBlue}, {{804, 799}, kBlue}}},
      {"grown eight times: the square in the middle fills the width",
       200,
       100,
       [](int x, int) { return x >= 50 && x < 150 ? kRed : kBlue; },
       {{{10, 400}, kRed}, {{402, 0}, kRed}, {{795, 799}, kRed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For a width of 1610 this is 4834 bytes rather than 4830. A scaler that took rows to be
    // packed would slip four bytes further on every row.
    const int stride = c.width * 3 + 4;  // rows padded, as GStreamer pads them
    std::vector<std::uint8_t> source(static_cast<std::size_t>(stride) * c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const Rgb colour = c.source(x, y);
        for (int k = 0; k < 3; ++k) source[static_cast<std::size_t>(y) * stride + x * 3 + k] = colour[k];
      }
    std::vector<std::uint8_t> out, again;
    platform::coverScale(source.data(), c.width, c.height, stride, kWidth, kHeight, out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kWidth) * kHeight * 3);
    // Compared exactly, without a tolerance: the probes lie inside flat areas, where blending
    // neighbours gives the same colour back.
    for (const auto& [at, colour] : c.expected)
      EXPECT_EQ(pixel(out, kWidth, at[0], at[1]), colour) << at[0] << ", " << at[1];
    platform::coverScale(source.data(), c.width, c.height, stride, kWidth, kHeight, again);
    EXPECT_EQ(out, again);
  }
}

struct Seen {
  // Counted from just before the file is opened, so it includes the time opening takes.
  double wallSeconds;
  VideoFrame frame;
  // The media time the callback saw, kept apart from the frame's own so that a frame paired with
  // another's preparation shows.
  std::int64_t preparedFor;
  bool preparedElsewhere;
};

// A video of one colour, then another at 1 s, plays at its own rate and from its start again at its
// end; each frame comes with what was prepared for that very frame, on a thread not the owner's.
TEST(VideoSource, PlaysAFileAtItsOwnRateLoopedAndPreparedOffTheOwnersThread) {
  test::TempDir folder;
  const std::string path = folder.file("red then blue.webm");
  ASSERT_TRUE(test::makeTwoColourVideo(path, "red", "blue"));

  platform::VideoSource source(kWidth, kHeight);
  const std::thread::id owner = std::this_thread::get_id();
  struct Prepared {
    std::int64_t mediaNanos;
    bool elsewhere;
  };
  // Set before opening, so that the first frame is prepared too. The owner's id is captured by
  // value, and the callback compares it with the id of whichever thread runs it.
  source.setPrepare([owner](VideoFrame& frame, std::shared_ptr<void>& extra) {
    extra = std::make_shared<Prepared>(Prepared{frame.mediaNanos, std::this_thread::get_id() != owner});
  });
  std::string reason;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(source.openFile(path, reason)) << reason;
  EXPECT_EQ(source.name(), path);
  EXPECT_FALSE(source.isCamera());

  std::vector<Seen> seen;
  bool looped = false;
  // Ends at the first frame whose media time goes back, which is kept as the last one seen, or
  // gives up after 20 seconds.
  while (!looped && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    VideoFrame frame;
    std::shared_ptr<void> extra;
    if (!source.takeFrame(frame, extra)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    ASSERT_TRUE(extra);
    // The cast holds because the callback above stores nothing but a Prepared. The pointer is
    // borrowed from extra, so its values are copied out before the pass ends.
    const auto* prepared = static_cast<const Prepared*>(extra.get());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Worked out before the push, while back() is still the previous frame and this one has not
    // been moved from.
    looped = !seen.empty() && frame.mediaNanos < seen.back().frame.mediaNanos;
    seen.push_back({wall, std::move(frame), prepared->mediaNanos, prepared->elsewhere});
  }
  ASSERT_TRUE(looped) << "the video did not start again at its end";
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().frame.mediaNanos, 0);
  bool sawBlue = false;
  for (const Seen& s : seen) {
    ASSERT_EQ(s.frame.width, kWidth);
    ASSERT_EQ(s.frame.rgb.size(), static_cast<std::size_t>(kWidth) * kHeight * 3);
    EXPECT_EQ(s.preparedFor, s.frame.mediaNanos);
    EXPECT_TRUE(s.preparedElsewhere);
    const Rgb centre = pixel(s.frame.rgb, kWidth, 402, 400);
    const bool secondHalf = s.frame.mediaNanos >= 1'000'000'000;
    EXPECT_TRUE(near(centre, secondHalf ? kBlue : kRed)) << "at " << s.frame.mediaNanos << " ns";
    // Only the first blue frame is timed. Its media time is at least 1 s, so arriving before 0.9 s
    // would mean playback ran ahead of the clock.
    if (secondHalf && !sawBlue) {
      sawBlue = true;
      // Played at its own rate, not as fast as it decodes.
      EXPECT_GE(s.wallSeconds, 0.9);
    }
  }
  // Without this, a run that never reached the second colour would skip the timing check and still
  // pass.
  EXPECT_TRUE(sawBlue);
  EXPECT_EQ(seen.back().frame.mediaNanos, 0);
  EXPECT_TRUE(near(pixel(seen.back().frame.rgb, kWidth, 0, 0), kRed));
}

// A render asks for the frames a recording sampled, by media time, forwards and back: it gets the
// same frame each time, to the byte, from one reader or another.
TEST(VideoFrameReader, GivesTheFrameAtAMediaTimeTheSameBytesEachTime) {
  test::TempDir folder;
  const std::string path = folder.file("green then white.ogg");
  ASSERT_TRUE(test::makeTwoColourVideo(path, "green", "white", 1.0, 10, 320, 240, "ogg"));
  platform::VideoFrameReader reader(kWidth, kHeight), other(kWidth, kHeight);
  std::string reason;
  ASSERT_TRUE(reader.open(path, reason)) << reason;
  ASSERT_TRUE(other.open(path, reason)) << reason;
  struct Ask {
    // The time asked for, and the start of the frame expected: the last one starting at or before
    // it. Thus 950 gives 900 and 1049 gives 1000, while 300 after 1049 makes the reader go back.
    std::int64_t millis, frameMillis;
    Rgb colour;
  };
  const Ask asks[] = {{0, 0, kGreen},
                      {950, 900, kGreen},
                      {1000, 1000, {255, 255, 255}},
                      {1049, 1000, {255, 255, 255}},
                      {300, 300, kGreen},
                      {1900, 1900, {255, 255, 255}}};
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.millis);
    VideoFrame frame, again;
    ASSERT_TRUE(reader.frameAt(ask.millis * 1'000'000, frame, reason)) << reason;
    EXPECT_EQ(frame.mediaNanos, ask.frameMillis * 1'000'000);
    EXPECT_TRUE(near(pixel(frame.rgb, kWidth, 402, 400), ask.colour));
    // The second reader is asked for the frame's own start, 900 where the first was asked for 950,
    // so the bytes may not depend on the exact time requested.
    ASSERT_TRUE(other.frameAt(ask.frameMillis * 1'000'000, again, reason)) << reason;
    EXPECT_EQ(frame.rgb, again.rgb);
  }
}

// Changes only the size the headers claim; the picture data stays as it was. If either tag is
// absent, nothing is patched.
std::string patchedToClaim(const std::string& avi, std::uint32_t width, std::uint32_t height) {
  std::string out = avi;
  auto put = [&out](std::size_t at, std::uint32_t value) {
    // Least significant byte first, as AVI stores numbers: 100000 is written as A0 86 01 00.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  const std::size_t header = out.find("avih");
  const std::size_t format = out.find("strf");
  if (header == std::string::npos || format == std::string::npos) return "";
  // The 8 skips the chunk's tag and length. Width and height stand at 32 and 36 in the main
  // header, and at 4 and 8 in the stream's bitmap header; both are changed so that they agree.
  put(header + 8 + 32, width);
  put(header + 8 + 36, height);
  put(format + 8 + 4, width);
  put(format + 8 + 8, height);
  return out;
}

// What cannot be played is refused with the reason, before any decoding where the container tells
// enough, and nothing else is left playing.
TEST(VideoSource, RefusesWhatItCannotPlayWithTheReason) {
  test::TempDir folder;
  ASSERT_TRUE(test::makeTwoColourVideo(folder.file("whole.webm"), "red", "blue"));
  ASSERT_TRUE(test::makeTwoColourVideo(folder.file("small.avi"), "red", "blue", 0.5, 10, 64, 48, "avi"));
  const std::string whole = folder.read("whole.webm");
  folder.write("cut short.webm", whole.substr(0, 120));
  const std::string huge = patchedToClaim(folder.read("small.avi"), 100000, 100000);
  ASSERT_FALSE(huge.empty());
  folder.write("huge.avi", huge);
  folder.write("notes.webm", "these are words, not a video\n");
  folder.write("empty.webm", "");
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the
  // test; the file's kind has to be found out first.
  ASSERT_EQ(::mkfifo(folder.file("pipe.webm").c_str(), 0644), 0);

  const std::pair<const char*, const char*> cases[] = {
      {"missing.webm", "no such file"},
      {"", "folder"},
      {"pipe.webm", "not a regular file"},
      {"empty.webm", "empty"},
      {"notes.webm", ""},
      {"cut short.webm", ""},
      {"huge.avi", "100000 x 100000 pixels is more than"},
  };
  for (const auto& [name, fragment] : cases) {
    SCOPED_TRACE(name);
    platform::VideoSource source(kWidth, kHeight);
    std::string reason;
    EXPECT_FALSE(source.openFile(folder.file(name), reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason.find(fragment), std::string::npos) << reason;
    EXPECT_FALSE(source.isOpen());
    platform::VideoFrameReader reader(kWidth, kHeight);
    VideoFrame frame;
    std::string readerReason;
    // The reader may refuse on opening or only at the first frame. A failed open skips frameAt, so
    // the reason left is that of the step that failed.
    EXPECT_FALSE(reader.open(folder.file(name), readerReason) && reader.frameAt(0, frame, readerReason));
    EXPECT_FALSE(readerReason.empty());
  }
}

}  // namespace
