#include "platform/SoundSystem.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/Log.h"

namespace platform {
namespace {

// Never deleted: players destroyed during static destruction may still release their sounds.
SoundSystem* gSystem = nullptr;

constexpr float kQuarterPi = 0.78539816339744830962f;

struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtimeNanos = 0;
};

bool statRegularFile(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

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

ChannelGains panGains(float pan, int channels) {
  if (std::isnan(pan)) pan = 0.0f;
  pan = std::clamp(pan, -1.0f, 1.0f);
  const float angle = (pan + 1.0f) * kQuarterPi;
  ChannelGains g{std::cos(angle), std::sin(angle)};
  if (channels == 2) {
    g.left = std::min(1.0f, g.left * std::sqrt(2.0f));
    g.right = std::min(1.0f, g.right * std::sqrt(2.0f));
  }
  // cos(pi/2) is not exactly 0 in floats; the far side must be silent.
  if (pan <= -1.0f) g.right = 0.0f;
  if (pan >= 1.0f) g.left = 0.0f;
  return g;
}

SoundBuffer::~SoundBuffer() {
  if (id != 0 && gSystem) gSystem->releaseBuffer(id, session);
}

SoundSystem::SoundSystem() : backend_(makeOpenAlSoundBackend()) {}

SoundSystem& SoundSystem::instance() {
  if (!gSystem) {
    gSystem = new SoundSystem();
    // Closing the device also finishes what it has written (the wave writer's header, for one).
    std::atexit([] { gSystem->shutdown(); });
  }
  return *gSystem;
}

SoundSystem* SoundSystem::existing() {
  return gSystem;
}

void SoundSystem::setBackend(std::unique_ptr<SoundBackend> backend) {
  shutdown();
  backend_ = backend ? std::move(backend) : makeOpenAlSoundBackend();
  state_ = State::Unopened;
  ++session_;
  cache_.clear();
  deviceBuffers_.clear();
}

void SoundSystem::ensureOpen() {
  if (state_ != State::Unopened) return;
  if (backend_->open()) {
    state_ = State::Open;
  } else {
    state_ = State::Silent;
    logWarning("SoundSystem", "no sound device: running silently");
  }
}

bool SoundSystem::hasDevice() {
  ensureOpen();
  return isOpen();
}

void SoundSystem::update() {
  if (!isOpen()) return;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player != 0 && !backend_->isVoicePlaying(v)) freeVoice(v, false);
  }
}

void SoundSystem::stopAll() {
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player != 0) freeVoice(v, true);
  }
}

void SoundSystem::shutdown() {
  if (state_ == State::Open) {
    stopAll();
    // Players keep their sounds as silent ones; the device's copies go now, with the device.
    for (const auto& weak : deviceBuffers_) {
      if (auto buffer = weak.lock()) {
        if (buffer->id != 0) backend_->destroyBuffer(buffer->id);
        buffer->id = 0;
      }
    }
    deviceBuffers_.clear();
    backend_->close();
  }
  if (state_ != State::Unopened) state_ = State::ShutDown;
}

SoundSystem::Stats SoundSystem::stats() const {
  Stats s;
  s.decodes = decodes_;
  for (const auto& [path, entry] : cache_) {
    if (!entry.buffer.expired()) ++s.cachedSounds;
  }
  for (const Voice& v : voices_) {
    if (v.player != 0) ++s.activeVoices;
  }
  return s;
}

std::shared_ptr<SoundBuffer> SoundSystem::acquire(const std::string& path, bool* firstFailure) {
  const std::string key = std::filesystem::path(path).lexically_normal().string();
  FileStamp stamp;
  const bool regular = statRegularFile(key, stamp);
  const std::pair<std::int64_t, std::int64_t> seen =
      regular ? std::make_pair(stamp.size, stamp.mtimeNanos) : std::make_pair<std::int64_t, std::int64_t>(-1, -1);
  auto fail = [&]() -> std::shared_ptr<SoundBuffer> {
    auto known = failures_.find(key);
    const bool first = known == failures_.end() || known->second != seen;
    failures_[key] = seen;
    if (firstFailure) *firstFailure = first;
    return nullptr;
  };
  if (!regular) return fail();
  auto failed = failures_.find(key);
  if (failed != failures_.end() && failed->second == seen) return fail();
  ensureOpen();

  auto found = cache_.find(key);
  if (found != cache_.end()) {
    const CacheEntry& entry = found->second;
    if (entry.size == stamp.size && entry.mtimeNanos == stamp.mtimeNanos) {
      if (auto shared = entry.buffer.lock()) return shared;
    }
  }

  DecodedSound decoded;
  ++decodes_;
  if (!decodeSoundFile(key, decoded)) return fail();
  failures_.erase(key);

  auto buffer = std::make_shared<SoundBuffer>();
  buffer->session = session_;
  buffer->channels = static_cast<int>(decoded.channels.size());
  buffer->sampleRate = decoded.sampleRate;
  buffer->frames = decoded.frames();
  // Entries of sounds nobody holds any more would otherwise pile up when many files come and go.
  for (auto it = cache_.begin(); it != cache_.end();) {
    it = it->second.buffer.expired() ? cache_.erase(it) : std::next(it);
  }
  if (isOpen()) {
    buffer->id = backend_->createBuffer(decoded);
    if (buffer->id == 0) return fail();
    deviceBuffers_.erase(std::remove_if(deviceBuffers_.begin(), deviceBuffers_.end(),
                                        [](const auto& w) { return w.expired(); }),
                         deviceBuffers_.end());
    deviceBuffers_.push_back(buffer);
  }
  cache_[key] = CacheEntry{buffer, stamp.size, stamp.mtimeNanos};
  return buffer;
}

void SoundSystem::releaseBuffer(SoundBackend::BufferId id, std::uint64_t session) {
  if (isOpen() && session == session_) backend_->destroyBuffer(id);
}

int SoundSystem::takeVoice() {
  int oldest = 0;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    Voice& voice = voices_[v];
    if (voice.player == 0) return v;
    if (!backend_->isVoicePlaying(v)) {
      freeVoice(v, false);
      return v;
    }
    if (voice.startOrder < voices_[oldest].startOrder) oldest = v;
  }
  freeVoice(oldest, true);
  return oldest;
}

void SoundSystem::freeVoice(int v, bool stopIt) {
  if (stopIt) backend_->stopVoice(v);
  voices_[v] = Voice{};
}

void SoundSystem::start(std::uint64_t player, const std::shared_ptr<SoundBuffer>& buffer,
                        const VoiceSettings& settings, bool multiPlay) {
  if (!isOpen() || !buffer || buffer->id == 0 || buffer->session != session_) return;
  int voice = -1;
  if (!multiPlay) {
    // The player's single voice restarts; any voices left from multi-play go.
    for (int v = 0; v < kMaxSoundVoices; ++v) {
      if (voices_[v].player != player) continue;
      if (voice < 0 || voices_[v].startOrder > voices_[voice].startOrder) {
        if (voice >= 0) freeVoice(voice, true);
        voice = v;
      } else {
        freeVoice(v, true);
      }
    }
  }
  if (voice < 0) voice = takeVoice();
  voices_[voice] = Voice{player, buffer, ++startCounter_};
  backend_->startVoice(voice, buffer->id, settings, player);
}

void SoundSystem::stop(std::uint64_t player) {
  if (player == 0) return;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player == player) freeVoice(v, true);
  }
}

void SoundSystem::applySettings(std::uint64_t player, const VoiceSettings& settings) {
  if (player == 0 || !isOpen()) return;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player == player) backend_->updateVoice(v, settings);
  }
}

bool SoundSystem::isPlaying(std::uint64_t player) const {
  if (player == 0 || !isOpen()) return false;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player == player && backend_->isVoicePlaying(v)) return true;
  }
  return false;
}

}  // namespace platform
