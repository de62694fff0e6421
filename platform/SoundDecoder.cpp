#include "platform/SoundDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

std::int16_t toSample(float value) {
  if (std::isnan(value)) return 0;
  if (value <= -1.0f) return -32767;
  if (value >= 1.0f) return 32767;
  return static_cast<std::int16_t>(std::lrint(value * 32767.0f));
}

// Reads every frame in chunks and spreads it over the output channels (more than two mixed to one).
template <typename Sample, typename Read, typename Convert>
void readAll(SNDFILE* file, int inChannels, DecodedSound& out, Read read, Convert convert) {
  constexpr sf_count_t kChunkFrames = 4096;
  std::vector<Sample> chunk(static_cast<std::size_t>(kChunkFrames * inChannels));
  for (;;) {
    const sf_count_t got = read(file, chunk.data(), kChunkFrames);
    if (got <= 0) break;
    const Sample* frame = chunk.data();
    if (inChannels == 1) {
      for (sf_count_t f = 0; f < got; ++f) out.channels[0].push_back(convert(frame[f]));
    } else if (inChannels == 2) {
      for (sf_count_t f = 0; f < got; ++f, frame += 2) {
        out.channels[0].push_back(convert(frame[0]));
        out.channels[1].push_back(convert(frame[1]));
      }
    } else {
      for (sf_count_t f = 0; f < got; ++f, frame += inChannels) {
        float sum = 0.0f;
        for (int c = 0; c < inChannels; ++c) sum += static_cast<float>(frame[c]);
        out.channels[0].push_back(convert(static_cast<Sample>(sum / static_cast<float>(inChannels))));
      }
    }
  }
}

}  // namespace

bool decodeSoundFile(const std::string& path, DecodedSound& out) {
  out = DecodedSound{};
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return false;
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    return false;
  }
  const int inChannels = info.channels;
  const int outChannels = inChannels == 2 ? 2 : 1;
  out.sampleRate = info.samplerate;
  out.channels.resize(outChannels);
  // The header's frame count only sizes the first allocation; a lying header cannot make us reserve much.
  const std::size_t expected =
      static_cast<std::size_t>(std::clamp<sf_count_t>(info.frames, 0, sf_count_t(1) << 24));
  for (auto& c : out.channels) c.reserve(expected);

  // Float files must be read as floats (libsndfile does not scale them when reading integers);
  // everything else reads as 16-bit directly, which is exact for 16-bit PCM and twice as fast.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
    readAll<float>(file, inChannels, out, sf_readf_float, toSample);
  } else {
    readAll<short>(file, inChannels, out, sf_readf_short,
                   [](short v) { return static_cast<std::int16_t>(v); });
  }
  const bool failed = sf_error(file) != SF_ERR_NO_ERROR;
  sf_close(file);
  if (failed || out.frames() == 0) {
    out = DecodedSound{};
    return false;
  }
  return true;
}

}  // namespace platform
