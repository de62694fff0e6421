// A recording's mix is kept in a WAV that reads to its end at every moment while it is being written.
#include "platform/sound/WavWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "support/TempDir.h"

namespace {

// Returns the samples interleaved, one float per channel and frame. If the file can't be opened
// the result is empty, so the size checks in the tests fail instead of reading a null handle.
std::vector<float> readWav(const std::string& path, SF_INFO& info) {
  // libsndfile expects format to be zero when it opens a file for reading, and a second call must
  // not keep the first call's values.
  info = SF_INFO{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  return samples;
}

TEST(WavWriter, EveryWriteLeavesAFileThatReadsToItsEnd) {
  test::TempDir dir;
  platform::WavWriter writer;
  ASSERT_TRUE(writer.open(dir.file("mix.wav"), 44100)) << writer.error();
  std::vector<float> block(2 * 300);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(0.01f * static_cast<float>(i)) * 0.5f;
  ASSERT_TRUE(writer.write(block.data(), 300));

  SF_INFO info;
  std::vector<float> read = readWav(dir.file("mix.wav"), info);  // still open for writing
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(read.size(), block.size());
  // The tolerance is one 16-bit step, 1/32768 or about 0.00003, because the floats were rounded to
  // PCM on the way.
  for (std::size_t i = 0; i < block.size(); ++i) ASSERT_NEAR(read[i], block[i], 1.0 / 32768) << i;

  // Past full scale the samples saturate rather than wrap round.
  const float loud[] = {1.7f, -3.0f};
  ASSERT_TRUE(writer.write(loud, 1));
  read = readWav(dir.file("mix.wav"), info);
  ASSERT_EQ(info.frames, 301);
  // Frame 300 starts at index 300 * 2 = 600, so 600 holds the left 1.7 and 601 the right -3.0.
  EXPECT_GT(read[600], 0.999f);
  EXPECT_LT(read[601], -0.999f);
  writer.close();
}

TEST(WavWriter, TheSameSamplesGiveTheSameBytes) {
  test::TempDir dir;
  std::vector<float> block(2 * 1000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::cos(0.003f * static_cast<float>(i)) * 0.8f;
  for (const char* name : {"a.wav", "b.wav"}) {
    platform::WavWriter writer;
    ASSERT_TRUE(writer.open(dir.file(name), 48000));
    ASSERT_TRUE(writer.write(block.data(), 400));
    // The first write took 400 frames, which is 800 floats, so this one continues at frame 400 and
    // completes the 1000.
    ASSERT_TRUE(writer.write(block.data() + 800, 600));
  }
  EXPECT_EQ(dir.read("a.wav"), dir.read("b.wav"));
  // A 44-byte header, then 4 bytes a frame: two channels of two bytes.
  EXPECT_EQ(dir.read("a.wav").size(), 44u + 4u * 1000u);
}

TEST(WavWriter, AFolderThatCannotBeWrittenIsReported) {
  platform::WavWriter writer;
  EXPECT_FALSE(writer.open("/nonexistent-folder/mix.wav", 48000));
  EXPECT_FALSE(writer.error().empty());
}

}  // namespace
