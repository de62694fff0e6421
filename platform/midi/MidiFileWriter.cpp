/*
 * Encodes timed MIDI events into memory and appends them in batches to a one-track file. add()
 * only fills pending_; flush() moves that buffer to disk at endOfTrack_, adds a fresh end marker,
 * then goes back to patch the track length in the header. endOfTrack_ and trackLength_ both leave
 * the marker out, so the next flush lands on top of it. open() has to succeed first, and close()
 * runs a last flush.
 */
#include "platform/midi/MidiFileWriter.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr long kTrackLengthAt = 18;  // after "MThd", its length, 3 words, "MTrk"
const unsigned char kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};

// Splits the value into seven-bit groups, lowest first, then emits them highest first with the top
// bit set on all but the last. 200 gives groups 0x48 and 0x01, so the bytes 0x81 0x48. The clamp
// also keeps the loop inside groups[4].
void putVariableLength(std::vector<unsigned char>& out, std::uint64_t value) {
  // At most four bytes of seven bits: 0x0FFFFFFF ticks, some 74 hours.
  if (value > 0x0FFFFFFF) value = 0x0FFFFFFF;
  unsigned char groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<unsigned char>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void putBigEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

MidiFileWriter::~MidiFileWriter() {
  close();
}

bool MidiFileWriter::open(const std::string& path) {
  close();
  error_.clear();
  pending_.clear();
  lastMillis_ = 0;
  endMillis_ = 0;
  errno = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error_ = std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> head = {'M', 'T', 'h', 'd'};
  putBigEndian(head, 6, 4);
  putBigEndian(head, 0, 2);  // one track holding everything
  putBigEndian(head, 1, 2);
  putBigEndian(head, kTicksPerQuarter, 2);
  head.insert(head.end(), {'M', 'T', 'r', 'k'});
  putBigEndian(head, 0, 4);  // set by every flush
  endOfTrack_ = static_cast<long>(head.size());
  trackLength_ = 0;
  if (!writeAll(head)) return false;
  // Tempo event at delta 0: three data bytes follow, 1000000 becoming 0x0F 0x42 0x40.
  pending_ = {0x00, 0xFF, 0x51, 0x03};
  putBigEndian(pending_, kMicrosecondsPerQuarter, 3);
  return flush();
}

void MidiFileWriter::add(std::uint64_t millis, const std::vector<unsigned char>& bytes) {
  if (!file_ || bytes.empty()) return;
  // The delta is unsigned, so a step back in time would wrap to a huge value.
  if (millis < lastMillis_) millis = lastMillis_;
  putVariableLength(pending_, millis - lastMillis_);
  lastMillis_ = millis;
  if (bytes[0] == 0xF0) {
    pending_.push_back(0xF0);
    // The length leaves out 0xF0 itself but counts a closing 0xF7: F0 7E 7F F7 is stored as F0 03
    // 7E 7F F7.
    putVariableLength(pending_, bytes.size() - 1);
    pending_.insert(pending_.end(), bytes.begin() + 1, bytes.end());
  } else {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }
}

bool MidiFileWriter::flush() {
  if (!file_) return false;
  // With no new events, only an end time later than the last message makes a rewrite worthwhile.
  if (pending_.empty() && endMillis_ <= lastMillis_) return true;
  std::vector<unsigned char> events;
  events.swap(pending_);
  const std::uint32_t length = trackLength_ + static_cast<std::uint32_t>(events.size());
  std::vector<unsigned char> end;
  putVariableLength(end, endMillis_ > lastMillis_ ? endMillis_ - lastMillis_ : 0);
  // Skips the constant's leading zero delta, since the real delta was just written.
  end.insert(end.end(), std::begin(kEndOfTrack) + 1, std::end(kEndOfTrack));
  std::vector<unsigned char> lengthBytes;
  putBigEndian(lengthBytes, length + static_cast<std::uint32_t>(end.size()), 4);
  events.insert(events.end(), end.begin(), end.end());
  if (std::fseek(file_, endOfTrack_, SEEK_SET) != 0 || !writeAll(events) ||
      std::fseek(file_, kTrackLengthAt, SEEK_SET) != 0 || !writeAll(lengthBytes) || std::fflush(file_) != 0) {
    if (error_.empty()) error_ = std::strerror(errno);
    return false;
  }
  // Advances past the events only, to where the marker's delta begins.
  endOfTrack_ += static_cast<long>(events.size() - end.size());
  trackLength_ = length;
  return true;
}

bool MidiFileWriter::close(std::uint64_t endMillis) {
  if (!file_) return true;
  endMillis_ = endMillis;
  const bool flushed = flush();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed && error_.empty()) error_ = std::strerror(errno);
  return flushed && closed;
}

bool MidiFileWriter::writeAll(const std::vector<unsigned char>& bytes) {
  // Cleared first, so that a short write that sets no errno isn't explained by an older error.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return true;
  error_ = errno != 0 ? std::strerror(errno) : "short write";
  return false;
}

}  // namespace platform
