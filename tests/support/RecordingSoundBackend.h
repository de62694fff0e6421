#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/SoundSystem.h"

namespace test {

// Stands in for the sound device and writes down what the sound system asks of it.
class RecordingSoundBackend : public platform::SoundBackend {
 public:
  enum class Kind { Start, Stop, Update };
  struct Event {
    Kind kind;
    int voice;
    std::uint64_t player;  // 0 for stops and updates of a voice not started here
    BufferId buffer;
    platform::VoiceSettings settings;
    double fadeSeconds = 0.0;  // of an update
  };

  // With `deviceAvailable` false, open() fails as it does on a machine without a sound card.
  explicit RecordingSoundBackend(bool deviceAvailable = true) : deviceAvailable_(deviceAvailable) {}

  bool open() override;
  void close() override;
  BufferId createBuffer(const platform::DecodedSound& sound) override;
  void destroyBuffer(BufferId buffer) override;
  void startVoice(int voice, BufferId buffer, const platform::VoiceSettings& settings,
                  std::uint64_t player) override;
  void stopVoice(int voice) override;
  void updateVoice(int voice, const platform::VoiceSettings& settings, double fadeSeconds) override;
  bool isVoicePlaying(int voice) const override;

  // Lets a voice reach its end, as a sound that does not loop does.
  void finishVoice(int voice);
  // Stopped voices fade out at once unless held: then they sound until endFades().
  void holdFades(bool hold) { holdFades_ = hold; }
  void endFades();

  const std::vector<Event>& events() const { return events_; }
  std::vector<Event> eventsOf(std::uint64_t player) const;
  void clearEvents() { events_.clear(); }
  int opens() const { return opens_; }
  int closes() const { return closes_; }
  std::size_t liveBuffers() const { return buffers_.size(); }
  // Player whose sound the voice plays, 0 when silent.
  std::uint64_t playerOnVoice(int voice) const;

 private:
  struct VoiceState {
    std::uint64_t player = 0;
    BufferId buffer = 0;
    bool playing = false;
    bool fading = false;
  };
  bool holdFades_ = false;
  bool deviceAvailable_;
  bool open_ = false;
  int opens_ = 0;
  int closes_ = 0;
  BufferId lastBuffer_ = 0;
  std::map<BufferId, std::size_t> buffers_;  // id -> frames
  std::map<int, VoiceState> voices_;
  std::vector<Event> events_;
};

// Installs a recording backend for one test and puts OpenAL back afterwards.
class ScopedRecordingSound {
 public:
  explicit ScopedRecordingSound(bool deviceAvailable = true);
  ~ScopedRecordingSound();
  ScopedRecordingSound(const ScopedRecordingSound&) = delete;
  ScopedRecordingSound& operator=(const ScopedRecordingSound&) = delete;
  RecordingSoundBackend& backend() { return *backend_; }

 private:
  RecordingSoundBackend* backend_;
};

}  // namespace test
