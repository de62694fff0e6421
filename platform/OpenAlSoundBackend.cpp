#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <unordered_map>

#include "platform/Log.h"
#include "platform/SoundSystem.h"

namespace platform {
namespace {

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}

// Each voice is a pair of sources fixed at the far left and far right of the listener, each with
// its own gain. OpenAL positions only give a direction (x = 0.5 sounds fully right, like x = 1),
// so panning by position cannot give a chosen law; two sources at the ends give it exactly, and
// they let stereo files be balanced per channel (the left channel's source left, the right's right).
class OpenAlSoundBackend final : public SoundBackend {
 public:
  ~OpenAlSoundBackend() override { close(); }

  bool open() override {
    if (device_) return true;
    // ALSA prints a line for every probe of a missing card; the caller reports the outcome once.
    snd_lib_error_set_handler(silentAlsa);
    // OpenAL Soft reads its log level on first use; a user's own setting is kept.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    device_ = alcOpenDevice(nullptr);
    snd_lib_error_set_handler(nullptr);
    if (!device_) return false;
    std::array<ALCint, 5> attributes{ALC_MONO_SOURCES, 2 * kMaxSoundVoices, 0, 0, 0};
    // Binaural filtering would colour the sound and move it off the speakers it is panned to.
    if (alcIsExtensionPresent(device_, "ALC_SOFT_HRTF")) {
      attributes[2] = ALC_HRTF_SOFT;
      attributes[3] = ALC_FALSE;
    }
    context_ = alcCreateContext(device_, attributes.data());
    if (!context_ || !alcMakeContextCurrent(context_)) {
      logError("SoundSystem", "could not create an OpenAL context on the sound device");
      close();
      return false;
    }
    alDistanceModel(AL_NONE);
    alGetError();
    for (Voice& voice : voices_) {
      alGenSources(2, voice.source.data());
      if (alGetError() != AL_NO_ERROR) {
        logError("SoundSystem", "could not create the OpenAL sources");
        close();
        return false;
      }
      for (int side = 0; side < 2; ++side) {
        const ALuint s = voice.source[side];
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, side == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
      }
    }
    return true;
  }

  void close() override {
    if (context_) {
      for (Voice& voice : voices_) {
        if (voice.source[0] == 0) continue;
        alSourceStopv(2, voice.source.data());
        alDeleteSources(2, voice.source.data());
        voice = Voice{};
      }
      for (auto& [id, buffer] : buffers_) alDeleteBuffers(buffer.channels, buffer.al.data());
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
      context_ = nullptr;
    }
    buffers_.clear();
    if (device_) {
      alcCloseDevice(device_);
      device_ = nullptr;
    }
  }

  BufferId createBuffer(const DecodedSound& sound) override {
    if (!context_ || sound.channels.empty() || sound.channels.size() > 2) return 0;
    Buffer buffer;
    buffer.channels = static_cast<int>(sound.channels.size());
    alGetError();
    alGenBuffers(buffer.channels, buffer.al.data());
    for (int c = 0; c < buffer.channels; ++c) {
      const auto& samples = sound.channels[c];
      alBufferData(buffer.al[c], AL_FORMAT_MONO16, samples.data(),
                   static_cast<ALsizei>(samples.size() * sizeof(std::int16_t)), sound.sampleRate);
    }
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(buffer.channels, buffer.al.data());
      return 0;
    }
    const BufferId id = ++lastBufferId_;
    buffers_[id] = buffer;
    return id;
  }

  void destroyBuffer(BufferId id) override {
    auto found = buffers_.find(id);
    if (found == buffers_.end()) return;
    // A buffer still attached to a source cannot be deleted.
    for (int v = 0; v < kMaxSoundVoices; ++v) {
      if (voices_[v].buffer == id) stopVoice(v);
    }
    alDeleteBuffers(found->second.channels, found->second.al.data());
    buffers_.erase(found);
  }

  void startVoice(int v, BufferId id, const VoiceSettings& settings, std::uint64_t) override {
    auto found = buffers_.find(id);
    if (!context_ || found == buffers_.end() || v < 0 || v >= kMaxSoundVoices) return;
    Voice& voice = voices_[v];
    const Buffer& buffer = found->second;
    alSourceStopv(2, voice.source.data());
    alSourcei(voice.source[0], AL_BUFFER, static_cast<ALint>(buffer.al[0]));
    alSourcei(voice.source[1], AL_BUFFER, static_cast<ALint>(buffer.al[buffer.channels == 2 ? 1 : 0]));
    voice.buffer = id;
    voice.channels = buffer.channels;
    apply(voice, settings);
    // Started together so both sides stay sample-aligned.
    alSourcePlayv(2, voice.source.data());
  }

  void stopVoice(int v) override {
    if (!context_ || v < 0 || v >= kMaxSoundVoices) return;
    Voice& voice = voices_[v];
    alSourceStopv(2, voice.source.data());
    alSourcei(voice.source[0], AL_BUFFER, 0);
    alSourcei(voice.source[1], AL_BUFFER, 0);
    voice.buffer = 0;
  }

  void updateVoice(int v, const VoiceSettings& settings) override {
    if (!context_ || v < 0 || v >= kMaxSoundVoices || voices_[v].buffer == 0) return;
    apply(voices_[v], settings);
  }

  bool isVoicePlaying(int v) const override {
    if (!context_ || v < 0 || v >= kMaxSoundVoices || voices_[v].buffer == 0) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(voices_[v].source[0], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }

 private:
  struct Voice {
    std::array<ALuint, 2> source{};
    BufferId buffer = 0;
    int channels = 1;
  };
  struct Buffer {
    std::array<ALuint, 2> al{};
    int channels = 1;
  };

  static void apply(const Voice& voice, const VoiceSettings& settings) {
    const ChannelGains gains = panGains(settings.pan, voice.channels);
    const float volume = std::max(0.0f, settings.volume);
    // OpenAL has no reverse play and stalls at pitch 0.
    const float pitch = std::clamp(settings.speed, 0.001f, 100.0f);
    for (int side = 0; side < 2; ++side) {
      const ALuint s = voice.source[side];
      alSourcef(s, AL_GAIN, volume * (side == 0 ? gains.left : gains.right));
      alSourcef(s, AL_PITCH, pitch);
      alSourcei(s, AL_LOOPING, settings.loop ? AL_TRUE : AL_FALSE);
    }
  }

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::array<Voice, kMaxSoundVoices> voices_{};
  std::unordered_map<BufferId, Buffer> buffers_;
  BufferId lastBufferId_ = 0;
};

}  // namespace

std::unique_ptr<SoundBackend> makeOpenAlSoundBackend() {
  return std::make_unique<OpenAlSoundBackend>();
}

}  // namespace platform
