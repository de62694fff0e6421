// A recording's MIDI is kept in a Standard MIDI File that reads to its end at every moment while it
// is being written.
#include "platform/midi/MidiFileWriter.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
