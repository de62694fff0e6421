#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// How many sounds are mixed at once; a start beyond that takes the voice that has played longest.
constexpr int kMaxSoundVoices = 32;

// A whole file decoded to 16-bit samples, one vector per output channel (1 or 2).
struct DecodedSound {
  int sampleRate = 0;
  std::vector<std::vector<std::int16_t>> channels;
  std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Decodes WAV, FLAC, Ogg Vorbis and whatever else libsndfile reads. Files with more than two
// channels are mixed down to mono. False (and `out` empty) when the file cannot be decoded.
bool decodeSoundFile(const std::string& path, DecodedSound& out);

// What a voice plays with; `pan` is already limited to -1..1.
struct VoiceSettings {
  float volume = 1.0f;
  float pan = 0.0f;
  float speed = 1.0f;
  bool loop = false;
};

struct ChannelGains {
  float left = 0.0f;
  float right = 0.0f;
};

// Constant-power pan law. A mono sound feeds both speakers with gains cos(a) and sin(a),
// a = (pan + 1) * pi / 4: -1 is left only, 1 right only, 0 both at -3 dB, and the total power
// stays the same across the field. A stereo sound is balanced: the same curves scaled by sqrt(2)
// and capped at 1, so at 0 both channels pass unchanged and moving to one side only turns the
// other channel down, to silence at the end.
ChannelGains panGains(float pan, int channels);

// The device behind the sound system; tests install a recording one.
class SoundBackend {
 public:
  using BufferId = std::uint32_t;  // 0 is no buffer

  virtual ~SoundBackend() = default;

  // False when there is no output device; the system then runs silently.
  virtual bool open() = 0;
  virtual void close() = 0;

  // Copies the samples into the device; 0 when that fails.
  virtual BufferId createBuffer(const DecodedSound& sound) = 0;
  virtual void destroyBuffer(BufferId buffer) = 0;

  // Voices are numbered 0 .. kMaxSoundVoices - 1. Starting a voice that plays restarts it.
  virtual void startVoice(int voice, BufferId buffer, const VoiceSettings& settings,
                          std::uint64_t player) = 0;
  virtual void stopVoice(int voice) = 0;
  virtual void updateVoice(int voice, const VoiceSettings& settings) = 0;
  // False once a voice that does not loop has reached its end.
  virtual bool isVoicePlaying(int voice) const = 0;
};

// OpenAL Soft on the default device.
std::unique_ptr<SoundBackend> makeOpenAlSoundBackend();

// A decoded sound shared by every player that loaded the same unchanged file.
struct SoundBuffer {
  ~SoundBuffer();
  SoundBackend::BufferId id = 0;  // 0 while silent (no device, or shut down)
  std::uint64_t session = 0;
  int channels = 0;
  int sampleRate = 0;
  std::size_t frames = 0;
};

// Mixes the players' voices; created on first use, shut down at exit (or earlier by the program).
class SoundSystem {
 public:
  static SoundSystem& instance();
  // The system if it has been created, else nullptr; never creates it.
  static SoundSystem* existing();

  // Shuts the current backend down and installs another (nullptr: OpenAL); it opens on next use.
  void setBackend(std::unique_ptr<SoundBackend> backend);
  SoundBackend& backend() { return *backend_; }

  // Per-frame service: frees the voices of sounds that have ended.
  void update();
  void stopAll();
  // Stops everything, frees the device's buffers and closes it. Players stay loaded but silent.
  // Safe to call more than once.
  void shutdown();

  // Opens the device if that has not been tried yet.
  bool hasDevice();

  struct Stats {
    std::uint64_t decodes = 0;
    std::size_t cachedSounds = 0;  // decoded sounds still held by some player
    int activeVoices = 0;
  };
  Stats stats() const;

  // For SoundPlayer. `acquire` returns nullptr when the file cannot be loaded (and logs nothing);
  // `firstFailure` then tells whether this file, as it is now, failed for the first time, so a
  // file loaded on every frame is reported once, and not decoded again until it changes.
  std::shared_ptr<SoundBuffer> acquire(const std::string& path, bool* firstFailure = nullptr);
  std::uint64_t newPlayerId() { return ++lastPlayerId_; }
  void start(std::uint64_t player, const std::shared_ptr<SoundBuffer>& buffer, const VoiceSettings& settings,
             bool multiPlay);
  void stop(std::uint64_t player);
  void applySettings(std::uint64_t player, const VoiceSettings& settings);
  bool isPlaying(std::uint64_t player) const;
  void releaseBuffer(SoundBackend::BufferId id, std::uint64_t session);

 private:
  SoundSystem();
  enum class State { Unopened, Open, Silent, ShutDown };

  struct Voice {
    std::uint64_t player = 0;  // 0 when free
    std::shared_ptr<SoundBuffer> buffer;
    std::uint64_t startOrder = 0;
  };

  struct CacheEntry {
    std::weak_ptr<SoundBuffer> buffer;
    std::int64_t size = 0;
    std::int64_t mtimeNanos = 0;
  };

  void ensureOpen();
  bool isOpen() const { return state_ == State::Open; }
  int takeVoice();
  void freeVoice(int voice, bool stopIt);

  std::unique_ptr<SoundBackend> backend_;
  State state_ = State::Unopened;
  std::uint64_t session_ = 1;
  std::uint64_t lastPlayerId_ = 0;
  std::uint64_t startCounter_ = 0;
  std::uint64_t decodes_ = 0;
  std::array<Voice, kMaxSoundVoices> voices_;
  std::unordered_map<std::string, CacheEntry> cache_;
  // Files that could not be loaded, with their size and modification time then (-1 when missing).
  std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> failures_;
  // Every sound holding a device buffer, also those whose file has changed since (no longer cached).
  std::vector<std::weak_ptr<SoundBuffer>> deviceBuffers_;
};

}  // namespace platform
