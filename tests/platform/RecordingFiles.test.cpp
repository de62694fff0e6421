// The files a recording is kept in: a Standard MIDI File and a WAV, both readable at every moment
// while they are being written.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "platform/MidiFileWriter.h"
#include "platform/WavWriter.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Header of a type 0 file, one track, 1000 ticks a quarter; the track's tempo event is a second a
// quarter, so a tick is a millisecond.
Bytes header(std::uint32_t trackLength) {
  return concat(
      {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k'},
       {static_cast<unsigned char>(trackLength >> 24), static_cast<unsigned char>(trackLength >> 16),
        static_cast<unsigned char>(trackLength >> 8), static_cast<unsigned char>(trackLength)}});
}
const Bytes kTempo = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

TEST(MidiFileWriter, WritesTheFormatByteForByteAndStaysReadableAfterEveryFlush) {
  test::TempDir dir;
  const std::string path = dir.file("take.mid");
  platform::MidiFileWriter writer;
  ASSERT_TRUE(writer.open(path)) << writer.error();
  EXPECT_EQ(bytesOf(dir.read("take.mid")), concat({header(11), kTempo, kEnd}));

  writer.add(0, {0x90, 60, 100});
  writer.add(127, {0xE0, 0x00, 0x40});
  writer.add(127, {0xB0, 52, 64});
  ASSERT_TRUE(writer.flush()) << writer.error();
  const Bytes first = {0x00, 0x90, 60, 100, 0x7F, 0xE0, 0x00, 0x40, 0x00, 0xB0, 52, 64};
  EXPECT_EQ(bytesOf(dir.read("take.mid")), concat({header(23), kTempo, first, kEnd}));

  // Deltas past one byte take the variable-length form, high groups first; a time earlier than the
  // last counts as the last; a system exclusive message carries its length.
  writer.add(127 + 128, {0x80, 60, 0});
  writer.add(127 + 128 + 0x4000, {0x90, 72, 1});
  writer.add(5, {0x80, 72, 0});
  writer.add(100000 + 127 + 128 + 0x4000, {0xF0, 0x7E, 0x7F, 0xF7});
  ASSERT_TRUE(writer.close()) << writer.error();
  const Bytes second = {0x81, 0x00, 0x80, 60,   0,    0x81, 0x80, 0x00, 0x90, 72,   1,   0x00,
                        0x80, 72,   0,    0x86, 0x8D, 0x20, 0xF0, 0x03, 0x7E, 0x7F, 0xF7};
  EXPECT_EQ(bytesOf(dir.read("take.mid")), concat({header(46), kTempo, first, second, kEnd}));
}

TEST(MidiFileWriter, AFolderThatCannotBeWrittenIsReported) {
  platform::MidiFileWriter writer;
  EXPECT_FALSE(writer.open("/nonexistent-folder/take.mid"));
  EXPECT_NE(writer.error().find("No such file"), std::string::npos) << writer.error();
}

std::vector<float> readWav(const std::string& path, SF_INFO& info) {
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
  for (std::size_t i = 0; i < block.size(); ++i) ASSERT_NEAR(read[i], block[i], 1.0 / 32768) << i;

  // Past full scale the samples saturate rather than wrap round.
  const float loud[] = {1.7f, -3.0f};
  ASSERT_TRUE(writer.write(loud, 1));
  read = readWav(dir.file("mix.wav"), info);
  ASSERT_EQ(info.frames, 301);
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
    ASSERT_TRUE(writer.write(block.data() + 800, 600));
  }
  EXPECT_EQ(dir.read("a.wav"), dir.read("b.wav"));
  EXPECT_EQ(dir.read("a.wav").size(), 44u + 4u * 1000u);
}

TEST(WavWriter, AFolderThatCannotBeWrittenIsReported) {
  platform::WavWriter writer;
  EXPECT_FALSE(writer.open("/nonexistent-folder/mix.wav", 48000));
  EXPECT_FALSE(writer.error().empty());
}

}  // namespace
