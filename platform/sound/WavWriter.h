#pragma once

#include <cstddef>
#include <string>

struct sf_private_tag;

namespace platform {

// A stereo 16-bit PCM WAV file written as it goes: the header is brought up to date after every
// write, so a file cut short by a crash still reads up to its last write. Nothing in it depends on
// when it was written, so the same samples always give the same bytes.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or truncates) the file; false with the reason in error().
  bool open(const std::string& path, unsigned sampleRate);
  // Interleaved stereo floats, clipped to -1..1; false with the reason in error().
  bool write(const float* stereo, std::size_t frames);
  void close();

  bool isOpen() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }
  std::size_t framesWritten() const { return frames_; }

 private:
  sf_private_tag* file_ = nullptr;
  std::string error_;
  std::size_t frames_ = 0;
};

}  // namespace platform
