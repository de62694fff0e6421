#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/SoundSystem.h"

namespace platform {

// One sound file and the voice(s) it plays on. A player whose file did not load, or that runs
// without a sound device, accepts every call and stays silent.
class SoundPlayer {
 public:
  SoundPlayer();
  ~SoundPlayer();
  SoundPlayer(SoundPlayer&& other) noexcept;
  SoundPlayer& operator=(SoundPlayer&& other) noexcept;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Decodes the whole file into memory; relative names are taken from the data folder. A file
  // already loaded and unchanged (same size and modification time) is shared, not decoded again.
  // `stream` is accepted for callers that ask for it, but every sound is decoded whole. A failure
  // is logged and leaves the player not loaded. Whatever the player held before is released.
  bool load(const std::string& path, bool stream = false);
  // The same, except that a file not decoded yet is decoded on the sound system's decoding thread:
  // until an update after it is done the player is not loaded but decoding; started meanwhile, it
  // starts in that update (unless stopped before). False when the file is already known not to load.
  bool loadInBackground(const std::string& path);
  void unload();

  // Starts from the beginning, rising from silence within a few milliseconds: with multi-play off
  // the player's one voice restarts (what it played fades out under the new start), with it on a
  // further voice starts. Volume, pan, speed and loop as set now.
  void play();
  // The same, from `seconds` into the sound (a sound kept playing across a recording or a session).
  void playFrom(double seconds);
  // Fades out within a few milliseconds.
  void stop();

  // Settings apply to the player's voices at once, gliding over a few milliseconds, and are kept
  // for later starts. A volume with `fadeSeconds` goes there in a straight line over that time.
  void setVolume(float volume, double fadeSeconds = 0.0);
  // Limited to -1 (left only) .. 1 (right only); see panGains for the law.
  void setPan(float pan);
  void setSpeed(float speed);
  void setLoop(bool loop);
  void setMultiPlay(bool multiPlay);

  float getVolume() const { return settings_.volume; }
  float getPan() const { return settings_.pan; }
  float getSpeed() const { return settings_.speed; }
  bool getLoop() const { return settings_.loop; }
  bool getMultiPlay() const { return multiPlay_; }

  bool isLoaded() const { return buffer_ && buffer_->state == SoundBuffer::State::Ready; }
  bool isDecoding() const { return buffer_ && buffer_->state == SoundBuffer::State::Decoding; }
  bool isPlaying() const;
  // Where its voice is in the sound, in seconds, as of the last period mixed; 0 when not playing.
  double getPositionSeconds() const;

  // The full path of the loaded file; empty when not loaded.
  const std::string& path() const { return path_; }
  // Identifies this player to the sound backend.
  std::uint64_t id() const { return id_; }

 private:
  void applySettings(double fadeSeconds = 0.0);
  bool take(std::shared_ptr<SoundBuffer> next, std::string fullPath);

  std::uint64_t id_ = 0;
  std::shared_ptr<SoundBuffer> buffer_;
  std::string path_;
  VoiceSettings settings_;
  bool multiPlay_ = false;
};

}  // namespace platform
