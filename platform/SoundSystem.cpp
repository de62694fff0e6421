/*
 * Plays decoded sound files on a fixed set of voices of a replaceable backend. acquire() turns a
 * path into a shared buffer, reusing one that is still held, and start() puts it on a voice found
 * by takeVoice(). Stopping takes a voice away from its player and marks it fading; update() frees
 * the voices the backend reports finished. Each buffer carries the session it was made in, so one
 * left from an earlier backend is ignored.
 */
#include "platform/SoundSystem.h"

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

// Size and modification time together stand for a file's content: if both are unchanged, acquire()
// takes the file as unchanged.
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

}  // namespace

// Constant-power panning: pan -1..1 maps to an angle of 0..pi/2, and the squares of cosine and
// sine add up to 1. A mono sound at pan 0 gets about 0.707 on each side.
ChannelGains panGains(float pan, int channels) {
  if (std::isnan(pan)) pan = 0.0f;
  pan = std::clamp(pan, -1.0f, 1.0f);
  const float angle = (pan + 1.0f) * kQuarterPi;
  ChannelGains g{std::cos(angle), std::sin(angle)};
  if (channels == 2) {
    // Stereo is a balance: the centre leaves both sides at 1, and panning only turns the far side
    // down. Pan 0.5 gives about 0.54 left and 1 right.
    g.left = std::min(1.0f, g.left * std::sqrt(2.0f));
    g.right = std::min(1.0f, g.right * std::sqrt(2.0f));
  }
  // cos(pi/2) is not exactly 0 in floats; the far side must be silent.
  if (pan <= -1.0f) g.right = 0.0f;
  if (pan >= 1.0f) g.left = 0.0f;
  return g;
}

SoundBuffer::~SoundBuffer() {
  // An id of 0 means there is no device copy to release.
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
  // The old backend must destroy its own buffers before it is replaced. Raising the session
  // afterwards makes start() and releaseBuffer() refuse buffers that players still hold from it.
  shutdown();
  backend_ = backend ? std::move(backend) : makeOpenAlSoundBackend();
  backend_->setBlockTap(tap_);
  state_ = State::Unopened;
  ++session_;
  cache_.clear();
  deviceBuffers_.clear();
}

void SoundSystem::ensureOpen() {
  // Opening is tried once; after a failure or a shutdown the state stays as it is until
  // setBackend() resets it.
  if (state_ != State::Unopened) return;
  if (backend_->open()) {
    state_ = State::Open;
    // The mix still runs, so it can be recorded; nobody hears it.
    if (!backend_->hasOutputDevice()) logWarning("SoundSystem", "no sound device: running silently");
  } else {
    state_ = State::Silent;
    logWarning("SoundSystem", "no sound device: running silently");
  }
}

bool SoundSystem::hasDevice() {
  ensureOpen();
  return isOpen();
}

void SoundSystem::setBlockTap(BlockTap tap) {
  tap_ = std::move(tap);
  backend_->setBlockTap(tap_);
}

void SoundSystem::update() {
  if (!isOpen()) return;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if ((voices_[v].player != 0 || voices_[v].fading) && !backend_->isVoicePlaying(v)) freeVoice(v);
  }
}

void SoundSystem::stopAll() {
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player != 0) letGo(v);
  }
}

void SoundSystem::shutdown() {
  if (state_ == State::Open) {
    stopAll();
    for (Voice& voice : voices_) voice = Voice{};
    // Players keep their sounds as silent ones; the device's copies go now, with the device.
    for (const auto& weak : deviceBuffers_) {
      if (auto buffer = weak.lock()) {
        if (buffer->id != 0) backend_->destroyBuffer(buffer->id);
        // With the id cleared, the buffer's destructor will not ask for a second release once a
        // player lets go of it.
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
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player != 0) ++s.activeVoices;
    // A finished fade is only noticed by the next update; it no longer counts.
    if (voices_[v].fading && isOpen() && backend_->isVoicePlaying(v)) {
      ++s.activeVoices;
      ++s.fadingVoices;
    }
  }
  return s;
}

// Returns the shared buffer for a file, or null. A failure is remembered with the file's stamp, so
// the same unchanged file is not decoded again, while a changed one gets a new try. firstFailure
// is written only on failure, and is true when this path and stamp had not failed before.
std::shared_ptr<SoundBuffer> SoundSystem::acquire(const std::string& path, bool* firstFailure) {
  const std::string key = std::filesystem::path(path).lexically_normal().string();
  FileStamp stamp;
  const bool regular = statRegularFile(key, stamp);
  // The pair -1, -1 stands for a path that is missing or not a regular file, so a file appearing
  // there later counts as a change.
  const std::pair<std::int64_t, std::int64_t> seen = regular
                                                         ? std::make_pair(stamp.size, stamp.mtimeNanos)
                                                         : std::make_pair<std::int64_t, std::int64_t>(-1, -1);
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
      // The cache holds weak references: a sound lives only as long as someone uses it, and an
      // expired entry leads to a new decode.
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
  // Without an open device the buffer still carries its length, rate and channel count, but
  // start() will not play it.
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
  // A new backend may hand out the same ids again, so an id from an earlier session could name a
  // different sound.
  if (isOpen() && session == session_) backend_->destroyBuffer(id);
}

// Takes the first voice that is free or has finished. If all are busy, it takes the one with the
// lowest startOrder among the fading voices, or among the playing ones when none fades: a fading
// voice started 5th goes before a playing one started 2nd.
int SoundSystem::takeVoice() {
  int oldestFading = -1, oldestPlaying = -1;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    Voice& voice = voices_[v];
    if (voice.player == 0 && !voice.fading) return v;
    if (!backend_->isVoicePlaying(v)) {
      freeVoice(v);
      return v;
    }
    int& oldest = voice.fading ? oldestFading : oldestPlaying;
    if (oldest < 0 || voice.startOrder < voices_[oldest].startOrder) oldest = v;
  }
  // A fading sound is nearly gone already; a playing one is taken only when nothing fades.
  const int taken = oldestFading >= 0 ? oldestFading : oldestPlaying;
  // A fading voice was already told to stop by letGo().
  if (voices_[taken].player != 0) backend_->stopVoice(taken);
  freeVoice(taken);
  return taken;
}

void SoundSystem::freeVoice(int v) {
  voices_[v] = Voice{};
}

// Clearing the player detaches the voice, so later stop, settings and isPlaying calls no longer
// reach it. The fading mark keeps the slot occupied until the backend has finished with it.
void SoundSystem::letGo(int v) {
  backend_->stopVoice(v);
  voices_[v].player = 0;
  voices_[v].fading = true;
}

void SoundSystem::start(std::uint64_t player, const std::shared_ptr<SoundBuffer>& buffer,
                        const VoiceSettings& settings, bool multiPlay) {
  if (!isOpen() || !buffer || buffer->id == 0 || buffer->session != session_) return;
  if (!multiPlay) {
    // The player's single voice starts anew; what it played fades out under it, on a voice of its own.
    for (int v = 0; v < kMaxSoundVoices; ++v) {
      if (voices_[v].player == player) letGo(v);
    }
  }
  const int voice = takeVoice();
  voices_[voice] = Voice{player, false, buffer, ++startCounter_};
  backend_->startVoice(voice, buffer->id, settings, player);
}

void SoundSystem::stop(std::uint64_t player) {
  // Free and fading voices have player 0, so 0 would match them all.
  if (player == 0) return;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player == player) letGo(v);
  }
}

void SoundSystem::applySettings(std::uint64_t player, const VoiceSettings& settings, double fadeSeconds) {
  if (player == 0 || !isOpen()) return;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player == player) backend_->updateVoice(v, settings, fadeSeconds);
  }
}

bool SoundSystem::isPlaying(std::uint64_t player) const {
  if (player == 0 || !isOpen()) return false;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    // A voice still fading out has lost its player and does not count as playing.
    if (voices_[v].player == player && backend_->isVoicePlaying(v)) return true;
  }
  return false;
}

}  // namespace platform
