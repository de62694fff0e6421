// The master limiter: what it lets through untouched, what it holds under the ceiling, and how its
// gain moves.
#include "platform/sound/PeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::PeakLimiter;

constexpr unsigned kRate = 48000;

// Interleaved stereo: `seconds` of `sample(frame, channel)`.
std::vector<float> signal(double seconds, const std::function<float(std::size_t, int)>& sample) {
  // The cast drops a partial frame before doubling, so the length is always even: 0.5 s gives
  // 24000 frames and 48000 floats.
  std::vector<float> out(2 * static_cast<std::size_t>(seconds * kRate));
  for (std::size_t f = 0; f < out.size() / 2; ++f)
    for (int c = 0; c < 2; ++c) out[2 * f + c] = sample(f, c);
  return out;
}

float sine(std::size_t f, double hz, double amplitude) {
  return static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(f) / kRate));
}

// Through the limiter in periods of varying length, as a device asks for them.
std::vector<float> limited(std::vector<float> stereo) {
  // One limiter serves all the blocks, since its delay and gain must carry over from one to the
  // next.
  PeakLimiter limiter(kRate);
  const std::size_t periods[] = {64, 256, 1, 1024, 333};
  std::size_t done = 0;
  for (int i = 0; done < stereo.size() / 2; ++i) {
    // The last block is cut to what remains. For 24000 frames, 14 rounds of 1678 leave 508, taken
    // as 64, 256, 1 and then 187 instead of 1024.
    const std::size_t n = std::min(periods[i % 5], stereo.size() / 2 - done);
    // Processing is in place on the by-value copy, so callers can still compare against their own
    // input.
    limiter.process(stereo.data() + 2 * done, n);
    done += n;
  }
  return stereo;
}

float peak(const std::vector<float>& stereo) {
  float p = 0.0f;
  for (float s : stereo) p = std::max(p, std::fabs(s));
  return p;
}

TEST(PeakLimiter, BelowTheCeilingTheOutputIsTheInputDelayedByTheLookAhead) {
  const std::size_t delay = PeakLimiter(kRate).lookAheadFrames();
  EXPECT_GE(delay, 1u);
  EXPECT_LE(delay, kRate / 1000) << "at most 1 ms";
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-0.89f, 0.89f);
  // The third input puts a negative sample of exactly the ceiling in the left channel every 4800
  // frames. It fails if the limiter already acts at the ceiling instead of only above it.
  const std::vector<std::vector<float>> inputs = {
      signal(0.5, [](std::size_t f, int c) { return sine(f, 440.0 + 100 * c, 0.89); }),
      signal(0.5, [&](std::size_t, int) { return noise(random); }),
      signal(0.5,
             [](std::size_t f, int c) { return c == 0 && f % 4800 == 0 ? -PeakLimiter::kCeiling : 0.0f; }),
  };
  for (const std::vector<float>& in : inputs) {
    const std::vector<float> out = limited(in);
    // Indices count floats, two to a frame, so a delay of 48 frames means 96 leading zeros.
    // Equality is exact here and below: a gain even slightly off 1 would show.
    for (std::size_t i = 0; i < 2 * delay; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (std::size_t i = 2 * delay; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - 2 * delay]) << i;
  }
}

TEST(PeakLimiter, NothingLeavesAboveTheCeiling) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
  struct Case {
    std::string what;
    std::vector<float> in;
  };
  // These cover a steady overload, a lone sample in one channel, hard edges every 100 frames,
  // random peaks, and a loud stretch from frame 10001 to 10499 that begins and ends within a quiet
  // tone.
  const Case cases[] = {
      {"sine at +6 dB", signal(0.5, [](std::size_t f, int) { return sine(f, 220.0, 2.0); })},
      {"one sample at +12 dB in silence",
       signal(0.5, [](std::size_t f, int c) { return f == 9000 && c == 1 ? 4.0f : 0.0f; })},
      {"square at +3.5 dB", signal(0.5, [](std::size_t f, int) { return (f / 100) % 2 ? 1.5f : -1.5f; })},
      {"noise up to +12 dB", signal(0.5, [&](std::size_t, int) { return noise(random); })},
      {"a burst over a quiet tone",
       signal(0.5, [](std::size_t f, int) { return sine(f, 330.0, f > 10000 && f < 10500 ? 3.0 : 0.3); })},
  };
  for (const Case& c : cases) {
    // Makes sure the input really is too loud, so the check below cannot pass on a signal that
    // needed no limiting.
    EXPECT_GT(peak(c.in), 1.0f) << c.what;
    // The factor leaves room for float rounding only, one part in ten thousand.
    EXPECT_LE(peak(limited(c.in)), PeakLimiter::kCeiling * 1.0001f) << c.what;
  }
}

// The gain falls along a line over the look-ahead and rises again no faster than the release; once
// back at 1 the output is the delayed input again, exactly.
TEST(PeakLimiter, TheGainFallsAheadOfAPeakAndRisesSlowlyBackToExactlyOne) {
  PeakLimiter limiter(kRate);
  const std::size_t delay = limiter.lookAheadFrames();
  std::vector<float> in =
      signal(2.0, [](std::size_t f, int) { return sine(f, 330.0, f < 4800 ? 0.5 : 0.3); });
  for (std::size_t f = 4800; f < 4900; ++f) in[2 * f] = in[2 * f + 1] = 2.0f;  // +6 dB for 2 ms
  std::vector<float> out = in, gains;
  for (std::size_t f = 0; f < out.size() / 2; ++f) {
    // One frame at a time, so that gains[f] is the gain right after input frame f went in. The
    // output at that moment is input frame f - delay.
    limiter.process(out.data() + 2 * f, 1);
    gains.push_back(limiter.gain());
  }
  const auto lowest = std::min_element(gains.begin(), gains.end());
  // Samples of 2.0 need a gain of half the ceiling to come out exactly at it.
  EXPECT_NEAR(*lowest, PeakLimiter::kCeiling / 2.0f, 1e-3f);
  const std::size_t lowestAt = static_cast<std::size_t>(lowest - gains.begin());
  EXPECT_EQ(gains[4799], 1.0f) << "untouched until the peak enters the look-ahead";
  float largestFall = 0.0f;
  for (std::size_t f = 1; f < gains.size(); ++f) largestFall = std::max(largestFall, gains[f - 1] - gains[f]);
  // A straight fall from 1 to the lowest gain g over the delay drops (1 - g) / delay per frame. A
  // sudden jump down would exceed that.
  EXPECT_LE(largestFall, (1.0f - *lowest) / static_cast<float>(delay) + 1e-6f)
      << "a line over the look-ahead";

  // The release: 50 ms after the last loud sample has left, still well short of 1.
  const std::size_t released = 4900 + delay + kRate / 20;
  EXPECT_GT(lowestAt, 4800u);
  // The point checked is 4900 + 2400 + delay frames in, as kRate / 20 is 2400 frames or 50 ms.
  EXPECT_LT(gains[released], 0.95f);
  for (std::size_t f = released; f < gains.size(); ++f) ASSERT_GE(gains[f], gains[f - 1]) << f;
  const std::size_t back = static_cast<std::size_t>(
      std::find(gains.begin() + static_cast<long>(released), gains.end(), 1.0f) - gains.begin());
  // When no gain equals 1.0f, find returns the end and back equals the size, so a release that
  // only creeps towards 1 fails here.
  ASSERT_LT(back, gains.size()) << "the gain comes back to exactly 1";
  for (std::size_t f = back; f < gains.size(); ++f) {
    // f is past the release point, well above delay, so the subtraction cannot wrap. Both channels
    // were fed the same signal, and the left one stands for both.
    ASSERT_EQ(out[2 * f], in[2 * (f - delay)]) << f;
  }
}

}  // namespace
