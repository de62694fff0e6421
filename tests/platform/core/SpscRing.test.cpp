// The ring between the main thread and the mixer: nothing lost, nothing reordered, nothing taken
// past its size, also across its end and between two threads.
#include "platform/core/SpscRing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using platform::SpscRing;

TEST(SpscRing, TakesWhatFitsAndGivesItBackInOrderAcrossItsEnd) {
  SpscRing<int> ring(5);
  EXPECT_EQ(ring.capacity(), 5u);
  int next = 0, expected = 0;
  struct Step {
    std::size_t write, taken, read, given;
  };
  // Sizes chosen so the stored run wraps past the end of the storage more than once.
  const Step steps[] = {{3, 3, 2, 2}, {4, 4, 0, 0}, {2, 0, 5, 5}, {7, 5, 3, 3}, {1, 1, 9, 3}, {0, 0, 1, 0}};
  for (const Step& s : steps) {
    std::vector<int> in;
    for (std::size_t i = 0; i < s.write; ++i) in.push_back(next + static_cast<int>(i));
    EXPECT_EQ(ring.room(), ring.capacity() - (static_cast<std::size_t>(next - expected)));
    const std::size_t taken = ring.write(in.data(), in.size());
    EXPECT_EQ(taken, s.taken);
    next += static_cast<int>(taken);
    std::vector<int> out(s.read);
    const std::size_t given = ring.read(out.data(), out.size());
    EXPECT_EQ(given, s.given);
    for (std::size_t i = 0; i < given; ++i) EXPECT_EQ(out[i], expected++);
  }
  int item = -1;
  EXPECT_FALSE(ring.pop(item));
  EXPECT_TRUE(ring.push(42));
  EXPECT_TRUE(ring.pop(item));
  EXPECT_EQ(item, 42);
}

TEST(SpscRing, TwoThreadsPassEveryItemInOrder) {
  SpscRing<unsigned> ring(61);
  constexpr unsigned kItems = 50000;
  std::thread producer([&] {
    unsigned next = 0, chunk = 1;
    std::vector<unsigned> block(64);
    while (next < kItems) {
      const unsigned n = std::min(chunk, kItems - next);
      for (unsigned i = 0; i < n; ++i) block[i] = next + i;
      next += static_cast<unsigned>(ring.write(block.data(), n));
      chunk = chunk % 63 + 1;
    }
  });
  unsigned expected = 0, wrong = 0;
  std::vector<unsigned> out(37);
  while (expected < kItems) {
    const std::size_t n = ring.read(out.data(), out.size());
    for (std::size_t i = 0; i < n; ++i) wrong += out[i] != expected++;
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  unsigned extra = 0;
  EXPECT_FALSE(ring.pop(extra));
}

}  // namespace
