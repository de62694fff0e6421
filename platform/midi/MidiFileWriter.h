#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// A Standard MIDI File of type 0 written as it goes. The division and tempo make one tick exactly
// one millisecond (1000 ticks a quarter note, a quarter note a second). After every write the track
// is closed with its end-of-track event and its length is set, so a file cut short by a crash reads
// up to its last write; the next write goes in over the end-of-track event.
class MidiFileWriter {
 public:
  static constexpr int kTicksPerQuarter = 1000;
  static constexpr std::uint32_t kMicrosecondsPerQuarter = 1000000;

  MidiFileWriter() = default;
  ~MidiFileWriter();
  MidiFileWriter(const MidiFileWriter&) = delete;
  MidiFileWriter& operator=(const MidiFileWriter&) = delete;

  // Creates (or truncates) the file and writes the header and tempo; false with the reason in error().
  bool open(const std::string& path);
  // One complete message at `millis` since the start (earlier than the last one: taken as the last).
  // A system exclusive message (0xF0 ...) is stored with its length, as the file format wants it.
  void add(std::uint64_t millis, const std::vector<unsigned char>& bytes);
  // Writes what was added since the last flush; false with the reason in error().
  bool flush();
  // Flushes and closes; the track ends at `endMillis` when that is later than its last message, so
  // the file lasts as long as what it was recorded with.
  bool close(std::uint64_t endMillis = 0);

  bool isOpen() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  bool writeAll(const std::vector<unsigned char>& bytes);

  std::FILE* file_ = nullptr;
  std::string error_;
  std::vector<unsigned char> pending_;  // events added since the last flush
  std::uint64_t lastMillis_ = 0;
  std::uint64_t endMillis_ = 0;    // where the track ends, when later than the last message
  long endOfTrack_ = 0;            // where the end-of-track event starts
  std::uint32_t trackLength_ = 0;  // the events written so far, end-of-track excluded
};

}  // namespace platform
