#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/core/ThreadAnnotations.h"
#include "platform/sound/SoundDecoder.h"
#include "platform/sound/SoundDevice.h"

namespace platform {

// How many sounds are mixed at once, sounds fading out after a stop or a restart included; a
// start beyond that takes a voice (the oldest fading one, else the one that has played longest),
// whose sound then fades out in a few milliseconds.
constexpr int kMaxSoundVoices = 32;

// Every start rises from silence, and every stop, restart or sudden change of level or pan glides,
// over this long: short enough to sound immediate, long enough not to click.
constexpr double kSoundFadeSeconds = 0.008;

// Decoded sound held at once, by every player together, counting the decoded copy a sound has
// until the mixer takes its own; a file that would pass it is refused. Within it the program stays
// within 512 MB above what it holds without sounds.
constexpr std::size_t kDecodedSoundBudgetBytes = std::size_t(448) << 20;

// How files are decoded; tests put a slower or a blocking one in place.
using SoundFileDecoder =
    std::function<DecodeResult(const std::string& path, DecodedSound& out, const DecodeLimits& limits)>;

// Reads each block of the mix as it is rendered, on the mixer's thread: interleaved stereo floats.
// Whatever it does, it does quickly: the device is waiting for the block. `changesTaken` is the last
// mark (SoundSystem::markChanges) the mix had taken when the block began, 0 before any: the first
// block to show a mark is the one in which the changes before it are first heard.
using BlockTap = std::function<void(const float* stereo, std::size_t frames, unsigned sampleRate,
                                    std::uint64_t changesTaken)>;

// What a voice plays with; `pan` is already limited to -1..1.
struct VoiceSettings {
  float volume = 1.0f;
  float pan = 0.0f;
  float speed = 1.0f;
  bool loop = false;
  // Where a start begins in the sound, in seconds; a later change of settings leaves it be.
  double startSeconds = 0.0;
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

// The mixer behind the sound system; tests install a recording one.
class SoundBackend {
 public:
  using BufferId = std::uint32_t;  // 0 is no buffer

  virtual ~SoundBackend() = default;

  // False when the mixer cannot run at all; the system then stays silent.
  virtual bool open() = 0;
  virtual void close() = 0;
  // False when the mix goes to no device (it is still rendered, on a clock of its own).
  virtual bool hasOutputDevice() const { return true; }
  virtual unsigned sampleRate() const { return 0; }
  virtual double outputLatencySeconds() const { return 0.0; }
  virtual std::size_t periodFrames() const { return 0; }
  virtual std::string outputName() const { return "none"; }
  // The output to open next time; an output asked for that cannot be opened leaves the mix on its
  // own clock and says why in outputRefusal().
  virtual void setOutputChoice(const SoundOutputChoice&) {}
  virtual std::string outputRefusal() const { return {}; }
  virtual void setBlockTap(BlockTap) {}
  // Main thread: the requests sent since the last mark are taken up by the mix no later than `mark`
  // (which grows); false, and nothing marked, when none were sent.
  virtual bool markChanges(std::uint64_t /*mark*/) { return false; }
  // Once a frame, on the main thread: an output that went away or came back is dealt with here.
  virtual void service() {}
  // For a mixer with no device that mixes only when asked (offline rendering): mixes the next
  // `frames` into `stereo` (interleaved), the tap reading them as usual. False for any other.
  virtual bool renderFrames(float* /*stereo*/, std::size_t /*frames*/) { return false; }

  // Copies the samples into the mixer; 0 when that fails.
  virtual BufferId createBuffer(const DecodedSound& sound) = 0;
  virtual void destroyBuffer(BufferId buffer) = 0;

  // Voices are numbered 0 .. kMaxSoundVoices - 1. A start rises from silence to the settings'
  // volume within kSoundFadeSeconds; whatever the voice still sounded fades out under it.
  virtual void startVoice(int voice, BufferId buffer, const VoiceSettings& settings,
                          std::uint64_t player) = 0;
  // Fades out within kSoundFadeSeconds; the voice sounds until then.
  virtual void stopVoice(int voice) = 0;
  // The volume goes in a straight line to the new one over `fadeSeconds` (kSoundFadeSeconds at
  // least), the pan over kSoundFadeSeconds.
  virtual void updateVoice(int voice, const VoiceSettings& settings, double fadeSeconds) = 0;
  // True while the voice makes sound: playing, or fading out after a stop. False once a voice that
  // does not loop has reached its end.
  virtual bool isVoicePlaying(int voice) const = 0;
  // Where the voice is in its sound, in seconds, as of the last period mixed; 0 for a mixer that
  // cannot tell.
  virtual double voicePositionSeconds(int /*voice*/) const { return 0.0; }
};

// Where OpenAL Soft's mix goes: the system's audio output (or a clock of its own when there is
// none), or nowhere until the program asks for the next samples (renderFrames), as fast as it can.
enum class SoundOutput { Device, Offline };
// The mix goes through a peak limiter (PeakLimiter.h) before it is heard, recorded or rendered;
// unlimited only where a test compares the two.
enum class MasterStage { Limited, Unlimited };
std::unique_ptr<SoundBackend> makeOpenAlSoundBackend(SoundOutput output = SoundOutput::Device,
                                                     MasterStage master = MasterStage::Limited);

// A decoded sound shared by every player that loaded the same unchanged file.
struct SoundBuffer {
  enum class State { Decoding, Ready, Failed };
  ~SoundBuffer();
  State state = State::Ready;
  SoundBackend::BufferId id = 0;  // 0 while silent (no device, or shut down)
  std::uint64_t session = 0;
  std::uint64_t system = 0;  // the sound system that holds its bytes, 0 before it is filled
  int channels = 0;
  int sampleRate = 0;
  std::size_t frames = 0;
  std::size_t bytes = 0;  // counted against the budget while the sound lives
};

// Mixes the players' voices. One per platform owner (Platform.h): created on first use, shut down
// and freed by the owner (or shut down earlier by the program).
class SoundSystem {
 public:
  static SoundSystem& instance();
  // The system if it has been created, else nullptr; never creates it, nor a platform owner.
  static SoundSystem* existing();

  // Shuts the current backend down and installs another (nullptr: OpenAL); it opens on next use.
  void setBackend(std::unique_ptr<SoundBackend> backend);
  SoundBackend& backend() { return *backend_; }
  // Where the mix goes, for this backend and any installed later; before the first use.
  void setOutputChoice(const SoundOutputChoice& choice);

  // Per-frame service: hands the sounds decoded since over to their players, and frees the voices
  // of sounds that have ended or faded out.
  void update() VX_FRAME_ONLY;
  // Every playing sound fades out.
  void stopAll();
  // Fades everything out, stops the decoding thread (what it was decoding is dropped), frees the
  // mixer's buffers and closes it. Players stay loaded but silent. Safe to call more than once.
  void shutdown();

  // The decoding thread. A decode asked for goes on it in order of asking; the sound reaches its
  // players in the first update after it is done, and a player started meanwhile (and not stopped
  // since) starts then, with the settings it has then. The program never waits for it.
  void setDecoder(SoundFileDecoder decoder);  // nullptr: libsndfile
  void setDecodeBudget(std::size_t bytes);
  std::size_t decodeBudget() const;
  std::size_t decodedBytesHeld() const;
  // Decodes asked for and not yet handed over by an update.
  bool decodesPending() const;
  // Blocks until the decoding thread has done every decode asked for so far; the next update hands
  // them over. For tests and tools.
  void waitForDecodes();

  // Opens the mixer if that has not been tried yet; false when it cannot run.
  bool hasDevice();
  // Where each rendered block can be read (nullptr: nowhere); kept across reopening.
  void setBlockTap(BlockTap tap);
  // Main thread, at the end of a frame: marks what the frame asked of the mix, so that the block
  // in which it is first heard can be told (BlockTap); 0 when it asked nothing.
  std::uint64_t markChanges();
  // Mixes the next `frames` with a backend that mixes only when asked; false with any other.
  bool renderFrames(float* stereo, std::size_t frames);

  struct Stats {
    std::uint64_t decodes = 0;
    std::size_t cachedSounds = 0;  // decoded sounds still held by some player
    int activeVoices = 0;          // playing or fading out
    int fadingVoices = 0;          // of those, fading out after a stop or restart
    std::size_t pendingDecodes = 0;
  };
  Stats stats() const;

 private:
  friend class SoundPlayer;
  friend struct SoundBuffer;

  SoundSystem();
  SoundOutputChoice outputChoice_;
  enum class State { Unopened, Open, Silent, ShutDown };

  struct Voice {
    std::uint64_t player = 0;  // 0 when free or fading out
    bool fading = false;       // let go by its player, sounding until its fade ends
    std::shared_ptr<SoundBuffer> buffer;
    std::uint64_t startOrder = 0;
  };

  // A player started while its sound was still decoding; it starts when the sound arrives.
  struct WaitingStart {
    std::weak_ptr<SoundBuffer> buffer;
    VoiceSettings settings;
    bool multiPlay = false;
  };

  struct CacheEntry {
    std::weak_ptr<SoundBuffer> buffer;
    std::int64_t size = 0;
    std::int64_t mtimeNanos = 0;
  };

  // For SoundPlayer. `acquire` returns nullptr when the file cannot be loaded (and logs nothing);
  // `firstFailure` then tells whether this file, as it is now, failed for the first time, so a
  // file loaded on every frame is reported once, and not decoded again until it changes.
  // A failure is logged here, once for a file as it is now (`displayPath` names it).
  std::shared_ptr<SoundBuffer> acquire(const std::string& displayPath);
  // The same, but a file not decoded yet comes back at once as a Decoding sound, filled in later.
  std::shared_ptr<SoundBuffer> acquireLater(const std::string& displayPath);
  static std::uint64_t newPlayerId();
  void start(std::uint64_t player, const std::shared_ptr<SoundBuffer>& buffer, const VoiceSettings& settings,
             bool multiPlay);
  void stop(std::uint64_t player);
  void applySettings(std::uint64_t player, const VoiceSettings& settings, double fadeSeconds);
  bool isPlaying(std::uint64_t player) const;
  double positionOf(std::uint64_t player) const;
  void releaseBuffer(SoundBackend::BufferId id, std::uint64_t session);
  void releaseBytes(std::size_t bytes);

  void ensureOpen();
  bool isOpen() const { return state_ == State::Open; }
  int takeVoice();
  void freeVoice(int voice);
  void letGo(int voice);

  struct Stamp {
    std::int64_t size = -1;  // -1: missing
    std::int64_t mtimeNanos = -1;
    bool operator==(const Stamp& o) const { return size == o.size && mtimeNanos == o.mtimeNanos; }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
  };
  struct DecodeJob {
    std::uint64_t serial = 0;
    std::string key;
  };
  struct DecodeDone {
    std::uint64_t serial = 0;
    DecodeResult result = DecodeResult::Unreadable;
    DecodedSound sound;  // its bytes are counted in heldBytes_ from the decode on
  };
  struct Pending {
    std::string key;
    std::string displayPath;
    Stamp stamp;
    std::weak_ptr<SoundBuffer> buffer;
  };

  // Looks the file up: a known failure (logged when new), a sound in the cache, or nothing.
  bool known(const std::string& key, const std::string& displayPath, Stamp& stamp,
             std::shared_ptr<SoundBuffer>& found);
  // `reason`: why it could not be read, for a file that could not be.
  void noteFailure(const std::string& key, const std::string& displayPath, const Stamp& stamp,
                   DecodeResult result, const std::string& reason);
  // Makes a sound of what was decoded (its bytes already counted) and caches it; false when the
  // mixer cannot take it.
  bool fill(const std::shared_ptr<SoundBuffer>& buffer, const std::string& key, const Stamp& stamp,
            DecodedSound& decoded);
  void handOverDecodes();
  void startWaitingPlayers();
  void decodeLoop();
  void stopDecoding();

  std::unique_ptr<SoundBackend> backend_;
  const std::uint64_t serial_;
  BlockTap tap_;
  std::uint64_t lastMark_ = 0;
  State state_ = State::Unopened;
  std::uint64_t session_ = 1;
  std::uint64_t startCounter_ = 0;
  std::uint64_t decodes_ = 0;
  std::array<Voice, kMaxSoundVoices> voices_;
  std::unordered_map<std::uint64_t, WaitingStart> waitingStarts_;  // by player
  std::unordered_map<std::string, CacheEntry> cache_;
  // Files that could not be loaded, with their size and modification time then (-1 when missing).
  std::unordered_map<std::string, Stamp> failures_;
  // Every sound holding a mixer buffer, also those whose file has changed since (no longer cached).
  std::vector<std::weak_ptr<SoundBuffer>> deviceBuffers_;

  // Main thread only: the decodes asked for and not handed over, by serial, and by file.
  std::unordered_map<std::uint64_t, Pending> pending_;
  std::unordered_map<std::string, std::uint64_t> pendingByKey_;
  std::uint64_t lastSerial_ = 0;

  // Shared with the decoding thread, under decodeMutex_.
  mutable Mutex decodeMutex_;
  std::condition_variable decodeWake_;
  std::condition_variable decodeIdle_;
  std::deque<DecodeJob> jobs_ VX_GUARDED_BY(decodeMutex_);
  std::vector<DecodeDone> done_ VX_GUARDED_BY(decodeMutex_);
  bool decoderBusy_ VX_GUARDED_BY(decodeMutex_) = false;
  bool stopDecoder_ VX_GUARDED_BY(decodeMutex_) = false;
  SoundFileDecoder decoder_ VX_GUARDED_BY(decodeMutex_);
  std::size_t roomForOneDecode() const VX_REQUIRES(decodeMutex_);
  std::size_t budget_ VX_GUARDED_BY(decodeMutex_) = kDecodedSoundBudgetBytes;
  std::size_t heldBytes_ VX_GUARDED_BY(decodeMutex_) = 0;
  std::atomic<bool> cancelDecode_{false};
  std::thread decodeThread_;
};

}  // namespace platform
