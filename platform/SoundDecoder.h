#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A whole file decoded to 16-bit samples, one vector per output channel (1 or 2).
struct DecodedSound {
  int sampleRate = 0;
  std::vector<std::vector<std::int16_t>> channels;
  std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Decodes WAV, FLAC, Ogg Vorbis and whatever else libsndfile reads. Files with more than two
// channels are mixed down to mono. False (and `out` empty) when the file cannot be decoded.
bool decodeSoundFile(const std::string& path, DecodedSound& out);

}  // namespace platform
