/*
 * Decodes whole sound files to 16-bit samples through libsndfile and answers cheaper questions
 * about a file by its header or its name. A decode opens the file through BoundedFile, checks the
 * header against the limits, then reads in chunks, testing for cancellation and size before each
 * chunk is kept. Stereo stays stereo, and any other channel count ends as mono. The output is
 * filled as reading goes on, but is emptied again unless the whole decode succeeds.
 */
#include "platform/sound/SoundDecoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/files/BoundedFile.h"

namespace platform {
namespace {

// NaN is caught first because it fails both comparisons and would reach lrint, whose result for it
// is unspecified. The range is symmetric, so -1 gives -32767 and never -32768; 0.5 gives 16383.5,
// which rounds to 16384 in the default rounding mode.
std::int16_t toSample(float value) {
  if (std::isnan(value)) return 0;
  if (value <= -1.0f) return -32767;
  if (value >= 1.0f) return 32767;
  return static_cast<std::int16_t>(std::lrint(value * 32767.0f));
}

// Reads every frame in chunks and spreads it over the output channels (more than two mixed to one).
template <typename Sample, typename Read, typename Convert>
DecodeResult readAll(SNDFILE* file, int inChannels, DecodedSound& out, const DecodeLimits& limits, Read read,
                     Convert convert) {
  constexpr sf_count_t kChunkFrames = 4096;
  std::vector<Sample> chunk(static_cast<std::size_t>(kChunkFrames * inChannels));
  const int outChannels = static_cast<int>(out.channels.size());
  for (;;) {
    // Checked once per chunk, so a cancel takes effect after at most 4096 more frames.
    if (limits.cancel && limits.cancel->load(std::memory_order_relaxed)) return DecodeResult::Cancelled;
    const sf_count_t got = read(file, chunk.data(), kChunkFrames);
    // The end of the file and a read error look alike here; decodeSoundFile() tells them apart
    // with sf_error().
    if (got <= 0) break;
    // Tested before the chunk is appended, so the samples held never pass the limit, whatever the
    // header claimed.
    if (decodedBytes(out.frames() + static_cast<std::size_t>(got), outChannels) > limits.maxBytes) {
      return DecodeResult::TooLarge;
    }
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
        // The mean of the channels, so the mix cannot exceed the loudest of them. For 16-bit input
        // the cast drops the fraction: a sum of 10 over 4 channels is 2.5 and becomes 2.
        out.channels[0].push_back(convert(static_cast<Sample>(sum / static_cast<float>(inChannels))));
      }
    }
  }
  return DecodeResult::Decoded;
}

}  // namespace

std::size_t decodedBytes(std::size_t frames, int channels) {
  return frames * static_cast<std::size_t>(channels) * sizeof(std::int16_t);
}

DecodeResult decodeSoundFile(const std::string& path, DecodedSound& out, const DecodeLimits& limits) {
  out = DecodedSound{};
  SF_INFO info{};
  BoundedFile opened;
  if (!opened.open(path, fileKinds::kSound)) {
    out.failure = opened.reason();
    return DecodeResult::Unreadable;
  }
  // SF_TRUE hands the descriptor to libsndfile, which closes it in sf_close(); that is why it is
  // released from `opened` first.
  SNDFILE* file = sf_open_fd(opened.release(), SFM_READ, &info, SF_TRUE);
  if (!file) {
    out.failure = sf_strerror(nullptr);
    return DecodeResult::Unreadable;
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    out.failure = "it names no channels or no sample rate";
    return DecodeResult::Unreadable;
  }
  const int inChannels = info.channels;
  const int outChannels = inChannels == 2 ? 2 : 1;
  // The header's count refuses a file too large without reading it; the count read still decides.
  if (info.frames > 0 && info.frames < SF_COUNT_MAX &&
      decodedBytes(static_cast<std::size_t>(info.frames), outChannels) > limits.maxBytes) {
    sf_close(file);
    return DecodeResult::TooLarge;
  }
  out.sampleRate = info.samplerate;
  out.channels.resize(outChannels);
  // The header's frame count only sizes the first allocation; a lying header cannot make us reserve much.
  const std::size_t expected =
      static_cast<std::size_t>(std::clamp<sf_count_t>(info.frames, 0, sf_count_t(1) << 24));
  // The cap is 2^24 = 16777216 frames, or 32 MiB of samples per channel. Longer sounds still
  // decode, with the vectors growing as they go.
  for (auto& c : out.channels) c.reserve(expected);

  // Float files must be read as floats (libsndfile does not scale them when reading integers);
  // everything else reads as 16-bit directly, which is exact for 16-bit PCM and twice as fast.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  DecodeResult result;
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
    result = readAll<float>(file, inChannels, out, limits, sf_readf_float, toSample);
  } else {
    result = readAll<short>(file, inChannels, out, limits, sf_readf_short,
                            [](short v) { return static_cast<std::int16_t>(v); });
  }
  std::string failure;
  // The error text is taken before sf_close(), since it belongs to the open handle.
  if (result == DecodeResult::Decoded && sf_error(file) != SF_ERR_NO_ERROR) {
    result = DecodeResult::Unreadable;
    failure = sf_strerror(file);
  } else if (result == DecodeResult::Decoded && out.frames() == 0) {
    result = DecodeResult::Unreadable;
    failure = "it holds no sound";
  }
  sf_close(file);
  if (result != DecodeResult::Decoded) {
    // Clearing `out` also wipes its failure text, so the reason waits in a local and is put back
    // afterwards. It stays empty for TooLarge and Cancelled.
    out = DecodedSound{};
    out.failure = failure;
  }
  return result;
}

bool decodeSoundFile(const std::string& path, DecodedSound& out) {
  return decodeSoundFile(path, out, DecodeLimits{}) == DecodeResult::Decoded;
}

bool hasSoundFileExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in "sounds.d/kick" the dot is at 6 and the
  // slash at 8, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Built on the first call from the formats the linked libsndfile reports, plus spellings it may
  // not list. The comparison is exact, which is why the extension was lowered above.
  static const std::vector<std::string> known = [] {
    std::vector<std::string> names = {"aif", "aifc", "ogg", "opus", "wave"};
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int k = 0; k < count; ++k) {
      SF_FORMAT_INFO info{};
      info.format = k;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
        names.emplace_back(info.extension);
    }
    return names;
  }();
  return !extension.empty() && std::find(known.begin(), known.end(), extension) != known.end();
}

// A header with no frames counts as no sound, in line with decodeSoundFile(), which refuses a file
// that yields none.
bool readsAsSound(const std::string& path) {
  BoundedFile opened;
  if (!opened.open(path, fileKinds::kSound)) return false;
  SF_INFO header{};
  SNDFILE* file = sf_open_fd(opened.release(), SFM_READ, &header, SF_TRUE);
  if (!file) return false;
  sf_close(file);
  return header.frames > 0 && header.channels > 0;
}

}  // namespace platform
