#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace platform {

// A whole file decoded to 16-bit samples, one vector per output channel (1 or 2).
struct DecodedSound {
  int sampleRate = 0;
  std::vector<std::vector<std::int16_t>> channels;
  // Why a file could not be read, in libsndfile's words where it gave any; empty after a decode.
  std::string failure;
  std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// What one decode may take: the bytes of 16-bit samples it may hold, and a flag that stops it.
struct DecodeLimits {
  std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
  const std::atomic<bool>* cancel = nullptr;
};

enum class DecodeResult { Decoded, Unreadable, TooLarge, Cancelled };

// The 16-bit samples a decode of `channels` input channels and `frames` frames holds.
std::size_t decodedBytes(std::size_t frames, int channels);

// Decodes WAV, FLAC, Ogg Vorbis and whatever else libsndfile reads. Files with more than two
// channels are mixed down to mono. Anything but Decoded leaves `out` empty; a file whose samples
// would pass `limits.maxBytes` is refused by its header before it is read, or as soon as it passes.
DecodeResult decodeSoundFile(const std::string& path, DecodedSound& out, const DecodeLimits& limits);
bool decodeSoundFile(const std::string& path, DecodedSound& out);

// Whether the file is a sound the decoder reads, told by its header alone (nothing decoded). Only
// a regular file is opened: a FIFO or a device would hold the caller.
bool readsAsSound(const std::string& path);

// Whether the name ends in an extension of a format libsndfile reads (or a common other spelling
// of one: .aif, .ogg, .opus), in any case. Nothing is opened.
bool hasSoundFileExtension(const std::string& path);

}  // namespace platform
