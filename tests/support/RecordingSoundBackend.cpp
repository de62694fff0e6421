/*
 * Simulates a sound device in memory, tracking buffers and voices and logging each start, stop and
 * update. No time passes here, so a voice that plays goes on until a call ends or replaces it.
 * Closing drops voices and buffers but keeps the event log and the counters. ScopedRecordingSound
 * hands one such backend to the shared SoundSystem and keeps a plain pointer for the test.
 */
#include "support/RecordingSoundBackend.h"

namespace test {

bool RecordingSoundBackend::open() {
  ++opens_;
  open_ = deviceAvailable_;
  return open_;
}

void RecordingSoundBackend::close() {
  ++closes_;
  open_ = false;
  voices_.clear();
  buffers_.clear();
}

RecordingSoundBackend::BufferId RecordingSoundBackend::createBuffer(const platform::DecodedSound& sound) {
  if (!open_) return 0;
  // Ids start at 1, leaving 0 to mean no buffer, and the counter is not reset by close, so a
  // reopened device does not repeat old ids.
  const BufferId id = ++lastBuffer_;
  buffers_[id] = sound.frames();
  return id;
}

void RecordingSoundBackend::destroyBuffer(BufferId buffer) {
  buffers_.erase(buffer);
}

void RecordingSoundBackend::startVoice(int voice, BufferId buffer, const platform::VoiceSettings& settings,
                                       std::uint64_t player) {
  // Starting with an unknown or destroyed buffer is still logged, but the voice stays silent.
  voices_[voice] = VoiceState{player, buffer, buffers_.count(buffer) != 0, false};
  events_.push_back({Kind::Start, voice, player, buffer, settings});
}

void RecordingSoundBackend::stopVoice(int voice) {
  VoiceState& state = voices_[voice];
  // Logged before the state is reset, so the event still names the player and buffer that were on
  // the voice.
  events_.push_back({Kind::Stop, voice, state.player, state.buffer, {}});
  const bool sounding = state.playing;
  state = VoiceState{};
  // With fades held, a sounding voice keeps playing but loses its player: isVoicePlaying is true
  // while playerOnVoice gives 0. A silent voice has nothing to fade.
  state.fading = holdFades_ && sounding;
  state.playing = state.fading;
}

void RecordingSoundBackend::updateVoice(int voice, const platform::VoiceSettings& settings,
                                        double fadeSeconds) {
  // A voice not seen before gets a blank state here, so its event carries player 0.
  const VoiceState& state = voices_[voice];
  events_.push_back({Kind::Update, voice, state.player, state.buffer, settings, fadeSeconds});
}

void RecordingSoundBackend::endFades() {
  for (auto& [voice, state] : voices_) {
    if (state.fading) state = VoiceState{};
  }
}

bool RecordingSoundBackend::isVoicePlaying(int voice) const {
  auto found = voices_.find(voice);
  return found != voices_.end() && found->second.playing;
}

void RecordingSoundBackend::finishVoice(int voice) {
  // Player and buffer stay in place, so a later stop of this voice is still logged under its
  // player.
  voices_[voice].playing = false;
}

std::vector<RecordingSoundBackend::Event> RecordingSoundBackend::eventsOf(std::uint64_t player) const {
  std::vector<Event> out;
  for (const Event& e : events_) {
    if (e.player == player) out.push_back(e);
  }
  return out;
}

std::uint64_t RecordingSoundBackend::playerOnVoice(int voice) const {
  auto found = voices_.find(voice);
  return found != voices_.end() && found->second.playing && !found->second.fading ? found->second.player : 0;
}

ScopedRecordingSound::ScopedRecordingSound(bool deviceAvailable) {
  auto backend = std::make_unique<RecordingSoundBackend>(deviceAvailable);
  // Taken before the move, which leaves `backend` null. The sound system owns the object from then
  // on, so the pointer is good only while it holds this backend.
  backend_ = backend.get();
  platform::SoundSystem::instance().setBackend(std::move(backend));
}

ScopedRecordingSound::~ScopedRecordingSound() {
  platform::SoundSystem::instance().setBackend(nullptr);
}

}  // namespace test
