/*
 * Keeps a player's id, its shared sound buffer, the path it came from and its voice settings, and
 * passes each play, stop or change of setting to the one sound system by id. Both ways of loading
 * end in take(), which lets the old sound go before it holds the new one. Setters clean their
 * value, store it for later starts, then push it to voices already sounding. Loading and starting
 * may create the system; stopping, unloading and asking use existing() instead, so a player that
 * outlives the system does not bring up another.
 */
#include "platform/sound/SoundPlayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/Log.h"
#include "platform/files/DataPath.h"

namespace platform {

SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer() {
  unload();
}

// The id moves with the sound: voices already playing know their player by that number, so the
// moved-from player is left with 0 and cannot stop them.
SoundPlayer::SoundPlayer(SoundPlayer&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      buffer_(std::move(other.buffer_)),
      path_(std::move(other.path_)),
      settings_(other.settings_),
      multiPlay_(other.multiPlay_) {}

SoundPlayer& SoundPlayer::operator=(SoundPlayer&& other) noexcept {
  if (this != &other) {
    // The old sound's voices must be stopped while id_ still names them; the next line overwrites
    // it.
    unload();
    id_ = std::exchange(other.id_, 0);
    buffer_ = std::move(other.buffer_);
    path_ = std::move(other.path_);
    settings_ = other.settings_;
    multiPlay_ = other.multiPlay_;
  }
  return *this;
}

bool SoundPlayer::load(const std::string& name, bool /*stream*/) {
  const std::string fullPath = toDataPath(name);
  // Taken before the old sound is let go, so reloading the same file shares it instead of decoding.
  return take(SoundSystem::instance().acquire(fullPath), fullPath);
}

bool SoundPlayer::loadInBackground(const std::string& name) {
  const std::string fullPath = toDataPath(name);
  return take(SoundSystem::instance().acquireLater(fullPath), fullPath);
}

bool SoundPlayer::take(std::shared_ptr<SoundBuffer> next, std::string fullPath) {
  unload();
  if (!next) return false;
  // The id is drawn at the first successful load and kept through later unloads and loads.
  if (id_ == 0) id_ = SoundSystem::instance().newPlayerId();
  buffer_ = std::move(next);
  path_ = std::move(fullPath);
  return true;
}

void SoundPlayer::unload() {
  if (!buffer_) return;
  // Stopped by id before the buffer is let go; with a start still waiting on a decode, this drops
  // that start as well.
  if (SoundSystem* system = SoundSystem::existing()) system->stop(id_);
  buffer_.reset();
  path_.clear();
}

void SoundPlayer::play() {
  if (!isLoaded() && !isDecoding()) return;
  SoundSystem::instance().start(id_, buffer_, settings_, multiPlay_);
}

void SoundPlayer::playFrom(double seconds) {
  if (!isLoaded() && !isDecoding()) return;
  // A copy, so the offset serves this one start and a later play() does not inherit it.
  VoiceSettings from = settings_;
  from.startSeconds = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
  SoundSystem::instance().start(id_, buffer_, from, multiPlay_);
}

double SoundPlayer::getPositionSeconds() const {
  SoundSystem* system = SoundSystem::existing();
  return system && buffer_ ? system->positionOf(id_) : 0.0;
}

void SoundPlayer::stop() {
  if (!buffer_) return;
  if (SoundSystem* system = SoundSystem::existing()) system->stop(id_);
}

void SoundPlayer::setVolume(float volume, double fadeSeconds) {
  // NaN is caught first, since comparing with it would not give a usable limit; a negative volume
  // becomes 0, and nothing is capped above.
  settings_.volume = std::isnan(volume) ? 0.0f : std::max(0.0f, volume);
  applySettings(std::isnan(fadeSeconds) ? 0.0 : std::max(0.0, fadeSeconds));
}

void SoundPlayer::setPan(float pan) {
  settings_.pan = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
  applySettings();
}

void SoundPlayer::setSpeed(float speed) {
  settings_.speed = std::isnan(speed) ? 1.0f : speed;
  applySettings();
}

void SoundPlayer::setLoop(bool loop) {
  settings_.loop = loop;
  applySettings();
}

void SoundPlayer::setMultiPlay(bool multiPlay) {
  multiPlay_ = multiPlay;
}

bool SoundPlayer::isPlaying() const {
  if (!buffer_) return false;
  const SoundSystem* system = SoundSystem::existing();
  return system && system->isPlaying(id_);
}

void SoundPlayer::applySettings(double fadeSeconds) {
  if (!buffer_) return;
  if (SoundSystem* system = SoundSystem::existing()) system->applySettings(id_, settings_, fadeSeconds);
}

}  // namespace platform
