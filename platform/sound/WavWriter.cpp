/*
 * Streams stereo floats through libsndfile into a 16-bit PCM WAV file. Opening first closes any
 * earlier file and resets the error and frame count. A write adds to that count only when all its
 * frames were taken, and the destructor closes a file still open.
 */
#include "platform/sound/WavWriter.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace platform {

WavWriter::~WavWriter() {
  close();
}

bool WavWriter::open(const std::string& path, unsigned sampleRate) {
  close();
  error_.clear();
  frames_ = 0;
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // Cleared so that a value left by an earlier call is not reported as this failure's reason.
  errno = 0;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) {
    error_ = errno != 0 ? std::strerror(errno) : sf_strerror(nullptr);
    return false;
  }
  // Loud mixes saturate instead of wrapping round to the other sign.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return true;
}

bool WavWriter::write(const float* stereo, std::size_t frames) {
  if (!file_) return false;
  if (frames == 0) return true;
  errno = 0;
  const sf_count_t written = sf_writef_float(file_, stereo, static_cast<sf_count_t>(frames));
  if (written != static_cast<sf_count_t>(frames)) {
    const int err = errno;
    error_ = err != 0 ? std::strerror(err) : sf_strerror(file_);
    return false;
  }
  frames_ += frames;
  return true;
}

void WavWriter::close() {
  if (!file_) return;
  sf_close(file_);
  // Turns a second close, such as the destructor's after an explicit one, into a no-op.
  file_ = nullptr;
}

}  // namespace platform
