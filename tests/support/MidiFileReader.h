#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A type 0 Standard MIDI File read back, as the program writes one: each channel message with the
// tick it falls on (meta events left out) and the tick of the end of the track. Header-only, so the
// benchmarks read files the same way.
struct MidiFileEvent {
  std::uint64_t tick = 0;
  std::vector<unsigned char> bytes;
  bool operator==(const MidiFileEvent& other) const { return tick == other.tick && bytes == other.bytes; }
};

struct MidiFileTrack {
  bool valid = false;  // the bytes are a type 0 file with its track
  std::vector<MidiFileEvent> messages;
  std::uint64_t endTick = 0;  // the end-of-track event's; 0 when there is none
};

inline MidiFileTrack readMidiFile(const std::string& d) {
  MidiFileTrack track;
  const auto at = [&d](std::size_t i) { return static_cast<unsigned char>(d[i]); };
  const auto word = [&at](std::size_t i, int n) {
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = (v << 8) | at(i + static_cast<std::size_t>(k));
    return v;
  };
  if (d.size() < 22 || d.compare(0, 4, "MThd") != 0 || word(8, 2) != 0 || d.compare(14, 4, "MTrk") != 0)
    return track;
  track.valid = true;
  const std::size_t end = std::min<std::size_t>(d.size(), 22 + std::size_t{word(18, 4)});
  std::size_t i = 22;
  const auto varLength = [&]() {
    std::uint64_t v = 0;
    while (i < end) {
      const unsigned char b = at(i++);
      v = (v << 7) | (b & 0x7Fu);
      if (!(b & 0x80)) break;
    }
    return v;
  };
  std::uint64_t tick = 0;
  while (i < end) {
    tick += varLength();
    if (i >= end) break;
    const unsigned char status = at(i);
    if (status == 0xFF) {
      const unsigned char type = i + 1 < end ? at(i + 1) : 0;
      i += 2;
      const std::uint64_t length = varLength();
      if (type == 0x2F) track.endTick = tick;
      i += static_cast<std::size_t>(length);
      continue;
    }
    const std::size_t size = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
    MidiFileEvent event{tick, {}};
    for (std::size_t k = 0; k < size && i < end; ++k) event.bytes.push_back(at(i++));
    track.messages.push_back(event);
  }
  return track;
}

}  // namespace test
