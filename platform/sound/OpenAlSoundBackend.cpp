// Sections, in order: opening and closing the loopback mixer; offline rendering and the block tap;
// buffers; the voices as the main thread asks for them; following the output's rate; the command
// ring from the main thread to the mixer and the returns back; on the mixing thread: commands
// applied, voices started and updated, fades and gains moved on a block, positions published, and
// the period rendered through the limiter.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <unordered_map>

#include "platform/core/Log.h"
#include "platform/core/SpscRing.h"
#include "platform/sound/PeakLimiter.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundSystem.h"

namespace platform {
namespace {

// Sounds that were let go keep fading on spare source pairs while their voice plays something new.
constexpr int kSparePairs = 16;
constexpr int kPairs = kMaxSoundVoices + kSparePairs;
// Requests between two blocks: a frame's switch in all 8 banks is a few dozen; a stalled mixer
// leaves room for many frames of them.
constexpr std::size_t kCommandRing = 8192;
// Requests taken up per period at most: one for every 4 frames of it, and 16 at least, so a flood
// of requests cannot stretch a short period's mixing, while a frame's switch in all 8 banks (about
// 40) is taken up within a period of 256 frames.
constexpr std::size_t kFramesPerCommand = 4;
constexpr std::size_t kLeastCommandsPerPeriod = 16;
// Every pair ends once per start, so this holds the ends of many frames of starts.
constexpr std::size_t kReturnRing = 8192;

// OpenAL Soft mixes on demand into our blocks (its loopback device); the device, or our clock when
// there is none, asks for them. OpenAL Soft ramps a gain change across the block it mixes next, but
// starts a source at full gain and stops it dead, so every start, stop and level change is a ramp
// of ours: each block's gains are set before it is mixed, and OpenAL draws the line between them.
//
// Threads: the main thread makes every call of SoundBackend and owns the buffers; the mixing thread
// (the device's, or the clock's) owns the sources and the pairs. The main thread's requests reach
// the mixer through a fixed-size ring, drained at the start of each period; sounds that ended come
// back through another, and their buffers are deleted on the main thread. The mixer takes no lock
// of ours and allocates nothing of ours. Offline, the main thread is the mixer too. When the output's
// rate changes, the device hands out silence instead of asking for blocks while the main thread
// moves the mixer to the new rate (followRate), so the pairs are briefly the main thread's.
//
// Each voice is a pair of sources fixed at the far left and far right of the listener, each with
// its own gain. OpenAL positions only give a direction (x = 0.5 sounds fully right, like x = 1),
// so panning by position cannot give a chosen law; two sources at the ends give it exactly, and
// they let stereo files be balanced per channel (the left channel's source left, the right's right).
class OpenAlSoundBackend final : public SoundBackend {
 public:
  OpenAlSoundBackend(SoundOutput output, MasterStage master)
      : offline_(output == SoundOutput::Offline), limit_(master == MasterStage::Limited) {}
  ~OpenAlSoundBackend() override {
    close();
    delete tap_.exchange(nullptr);
  }

  bool open() override {
    if (device_) return true;
    // OpenAL Soft reads its log level on first use; a user's own setting is kept.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    if (!offline_) output_.open("Vireplex", choice_);
    setRate(offline_ ? SoundDevice::kPreferredRate : output_.sampleRate());

    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    renderSamples_ =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    resetDevice_ = reinterpret_cast<LPALCRESETDEVICESOFT>(alcGetProcAddress(nullptr, "alcResetDeviceSOFT"));
    if (!openLoopback || !renderSamples_ || !(device_ = openLoopback(nullptr))) {
      logError("SoundSystem", "OpenAL Soft has no loopback device to mix with");
      output_.close();
      return false;
    }
    context_ = alcCreateContext(device_, Attributes(rate_).list);
    if (!context_ || !alcMakeContextCurrent(context_)) {
      logError("SoundSystem", "could not create an OpenAL context to mix with");
      close();
      return false;
    }
    alDistanceModel(AL_NONE);
    alGetError();
    for (Pair& pair : pairs_) {
      alGenSources(2, pair.source.data());
      if (alGetError() != AL_NO_ERROR) {
        logError("SoundSystem", "could not create the OpenAL sources");
        close();
        return false;
      }
      for (int side = 0; side < 2; ++side) {
        const ALuint s = pair.source[side];
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, side == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
      }
    }
    voicePair_.fill(-1);
    if (!offline_) {
      output_.start([this](float* stereo, std::size_t frames) { render(stereo, frames); },
                    [this](unsigned rate) { return followRate(rate); });
    }
    return true;
  }

  void close() override {
    if (context_ && !offline_) {
      // Whatever was stopped just before is heard fading to its end, not cut by the close.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
      // Two periods begun since: the mixer has taken up every request sent before this.
      auto waitTwoPeriods = [&] {
        const std::uint64_t rendered = periodsRendered_.load();
        while (std::chrono::steady_clock::now() < deadline && periodsRendered_.load() < rendered + 2) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      };
      waitTwoPeriods();
      while (std::chrono::steady_clock::now() < deadline && releasing_.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // And through the limiter's look-ahead, which a period carries out.
      waitTwoPeriods();
    }
    output_.close();
    // The mixing thread has stopped: what it owned is the main thread's now.
    if (context_) {
      for (Pair& pair : pairs_) {
        if (pair.source[0] == 0) continue;
        alSourceStopv(2, pair.source.data());
        alDeleteSources(2, pair.source.data());
        pair = Pair{};
      }
      for (auto& [id, buffer] : buffers_) alDeleteBuffers(buffer.channels, buffer.al.data());
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
      context_ = nullptr;
    }
    buffers_.clear();
    Command command;
    while (commands_.pop(command)) {
    }
    Return back;
    while (returns_.pop(back)) {
    }
    voiceSounding_.fill(false);
    releasing_.store(0);
    if (device_) {
      alcCloseDevice(device_);
      device_ = nullptr;
    }
  }

  // Offline, the mix goes where the program puts the samples it asks for.
  bool hasOutputDevice() const override { return offline_ || output_.hasOutput(); }
  unsigned sampleRate() const override { return rate_; }
  // The limiter's look-ahead is heard as latency too.
  double outputLatencySeconds() const override {
    const double lookAhead = limiter_ ? static_cast<double>(limiter_->lookAheadFrames()) / rate_ : 0.0;
    return output_.outputLatencySeconds() + lookAhead;
  }
  std::size_t periodFrames() const override { return output_.periodFrames(); }
  std::string outputName() const override { return output_.apiName(); }
  void setOutputChoice(const SoundOutputChoice& choice) override { choice_ = choice; }
  std::string outputRefusal() const override { return output_.refusal(); }

  // The mixer reads the tap through an atomic pointer; the one it replaces is freed once no
  // period that could have read it is still being mixed.
  void setBlockTap(BlockTap tap) override {
    BlockTap* next = tap ? new BlockTap(std::move(tap)) : nullptr;
    BlockTap* old = tap_.exchange(next);
    if (!old) return;
    const auto deadline = std::chrono::steady_clock::now() + SoundDevice::kCloseWait;
    while (mixing_.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!mixing_.load()) delete old;  // else left behind: the mixer is stuck inside it
  }

  bool markChanges(std::uint64_t mark) override {
    if (!sentSinceMark_) return false;
    Command command;
    command.kind = Command::Kind::Mark;
    command.mark = mark;
    if (!send(command)) return false;
    sentSinceMark_ = false;
    return true;
  }

  bool renderFrames(float* stereo, std::size_t frames) override {
    if (!offline_ || !context_) return false;
    render(stereo, frames);
    return true;
  }

  BufferId createBuffer(const DecodedSound& sound) override {
    collectReturns();
    if (!context_ || sound.channels.empty() || sound.channels.size() > 2) return 0;
    Buffer buffer;
    buffer.channels = static_cast<int>(sound.channels.size());
    // Uploading is OpenAL's own business; the mixer is not held up by it.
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
    // A sound still sounding, or fading, keeps its samples until it is silent.
    found->second.doomed = true;
    collectReturns();
    deleteIfUnused(id);
  }

  void startVoice(int v, BufferId id, const VoiceSettings& settings, std::uint64_t) override {
    auto found = buffers_.find(id);
    if (!context_ || found == buffers_.end() || v < 0 || v >= kMaxSoundVoices) return;
    Command command;
    command.kind = Command::Kind::Start;
    command.voice = v;
    command.generation = ++voiceGeneration_[v];
    command.buffer = id;
    command.al = found->second.al;
    command.channels = found->second.channels;
    command.settings = settings;
    if (!send(command)) return;
    ++found->second.users;
    voiceSounding_[v] = true;
  }

  void stopVoice(int v) override {
    if (!context_ || v < 0 || v >= kMaxSoundVoices || !voiceSounding_[v]) return;
    Command command;
    command.kind = Command::Kind::Stop;
    command.voice = v;
    send(command);
  }

  void updateVoice(int v, const VoiceSettings& settings, double fadeSeconds) override {
    if (!context_ || v < 0 || v >= kMaxSoundVoices || !voiceSounding_[v]) return;
    Command command;
    command.kind = Command::Kind::Update;
    command.voice = v;
    command.settings = settings;
    command.fadeSeconds = fadeSeconds;
    send(command);
  }

  bool isVoicePlaying(int v) const override {
    collectReturns();
    return context_ && v >= 0 && v < kMaxSoundVoices && voiceSounding_[v];
  }

  double voicePositionSeconds(int v) const override {
    if (!isVoicePlaying(v)) return 0.0;
    return voicePosition_[v].load(std::memory_order_relaxed);
  }

  void service() override {
    collectReturns();
    if (!offline_) output_.service();
  }

 private:
  struct Attributes {
    explicit Attributes(unsigned rate)
        : list{ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY,
               static_cast<ALCint>(rate), ALC_MONO_SOURCES, 2 * kPairs,
               // Binaural filtering would colour the sound and move it off the speakers it is
               // panned to.
               ALC_HRTF_SOFT, ALC_FALSE, 0} {}
    ALCint list[11];
  };

  // Everything counted in frames is counted at `rate`.
  void setRate(unsigned rate) {
    rate_ = rate;
    fadeFrames_ = std::max(1.0f, static_cast<float>(kSoundFadeSeconds * rate_));
    // Blocks no longer than the chosen 5 ms, split evenly within each device period.
    maxBlock_ = std::max<std::size_t>(1, static_cast<std::size_t>(rate_ * SoundDevice::kBlockSeconds));
    if (limit_) limiter_ = std::make_unique<PeakLimiter>(rate_);
  }

  // Main thread, while the output renders nothing: the loopback device mixes at the output's new
  // rate from the next block on, its sources playing on where they were. The limiter starts afresh
  // (its look-ahead is 1 ms of what was rendered at the old rate), and glides under way keep their
  // length in seconds.
  bool followRate(unsigned rate) {
    if (!device_ || !resetDevice_ || rate == 0) return false;
    if (!resetDevice_(device_, Attributes(rate).list)) {
      // A device refused leaves the old rate in place where the library lets it.
      resetDevice_(device_, Attributes(rate_).list);
      return false;
    }
    const float stretch = static_cast<float>(rate_) / static_cast<float>(rate);
    for (Pair& pair : pairs_) pair.volumeStep *= stretch;
    setRate(rate);
    return true;
  }

  struct Command {
    enum class Kind : std::uint8_t { Start, Stop, Update, Mark };
    Kind kind = Kind::Stop;
    int voice = -1;
    std::uint32_t generation = 0;
    BufferId buffer = 0;
    std::array<ALuint, 2> al{};
    int channels = 1;
    VoiceSettings settings;
    double fadeSeconds = 0.0;
    std::uint64_t mark = 0;
  };
  // From the mixer: a pair went silent, giving back its buffer, and the voice it played for (with
  // the start that voice was given then), if any.
  struct Return {
    BufferId buffer = 0;
    int voice = -1;
    std::uint32_t generation = 0;
  };

  // Main thread. Waits for room only when the mixer has fallen a whole ring behind.
  bool send(const Command& command) {
    if (command.kind != Command::Kind::Mark) sentSinceMark_ = true;
    if (commands_.push(command)) return true;
    if (offline_) {
      // Nobody else drains it: the requests so far are taken up now, as the next periods would.
      applyCommands(kCommandRing);
      return commands_.push(command);
    }
    const auto deadline = std::chrono::steady_clock::now() + SoundDevice::kCloseWait;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (commands_.push(command)) return true;
    }
    logError("SoundSystem", "the mixer takes no more requests");
    return false;
  }

  // Main thread: ends that came back.
  void collectReturns() const {
    Return back;
    while (returns_.pop(back)) {
      if (back.voice >= 0 && back.generation == voiceGeneration_[back.voice])
        voiceSounding_[back.voice] = false;
      auto found = buffers_.find(back.buffer);
      if (found == buffers_.end()) continue;
      if (found->second.users > 0) --found->second.users;
      if (found->second.doomed) finished_.push_back(back.buffer);
    }
    for (BufferId id : finished_) const_cast<OpenAlSoundBackend*>(this)->deleteIfUnused(id);
    finished_.clear();
  }

  void deleteIfUnused(BufferId id) {
    auto found = buffers_.find(id);
    if (found == buffers_.end() || !found->second.doomed || found->second.users > 0) return;
    alDeleteBuffers(found->second.channels, found->second.al.data());
    buffers_.erase(found);
  }

  // Mixing thread, at the start of a period.
  void applyCommands(std::size_t limit) {
    Command command;
    for (std::size_t taken = 0; taken < limit && commands_.pop(command); ++taken) {
      switch (command.kind) {
        case Command::Kind::Start:
          start(command);
          break;
        case Command::Kind::Stop:
          if (voicePair_[command.voice] >= 0) release(pairs_[voicePair_[command.voice]]);
          break;
        case Command::Kind::Update:
          update(command);
          break;
        case Command::Kind::Mark:
          changesTaken_ = command.mark;
          break;
      }
    }
  }

  void start(const Command& command) {
    const int v = command.voice;
    const VoiceSettings& settings = command.settings;
    // What the voice still plays fades out on its own pair, under the new sound.
    if (voicePair_[v] >= 0) {
      Pair& old = pairs_[voicePair_[v]];
      release(old);
      old.voice = -1;
      voicePair_[v] = -1;
    }
    const int index = freePair();
    Pair& pair = pairs_[index];
    alSourceStopv(2, pair.source.data());
    alSourcei(pair.source[0], AL_BUFFER, static_cast<ALint>(command.al[0]));
    alSourcei(pair.source[1], AL_BUFFER, static_cast<ALint>(command.al[command.channels == 2 ? 1 : 0]));
    pair.buffer = command.buffer;
    pair.generation = command.generation;
    pair.channels = command.channels;
    pair.state = PairState::Playing;
    pair.voice = v;
    pair.mixed = false;
    pair.loop = settings.loop;
    // From silence; the first frame is mixed at gain 0 and the rise starts with the next one.
    pair.volume = 0.0f;
    const ChannelGains gains = panGains(settings.pan, pair.channels);
    pair.left = pair.leftTarget = gains.left;
    pair.right = pair.rightTarget = gains.right;
    aim(pair, std::max(0.0f, settings.volume), 0.0);
    for (ALuint s : pair.source) {
      alSourcef(s, AL_GAIN, 0.0f);
      alSourcef(s, AL_PITCH, pitchOf(settings));
      alSourcei(s, AL_LOOPING, settings.loop ? AL_TRUE : AL_FALSE);
    }
    pair.appliedLeft = pair.appliedRight = 0.0f;
    voicePair_[v] = index;
    // An offset set before the play is where it begins; one past the sound's end is refused by
    // OpenAL, and the sound begins at its start.
    if (settings.startSeconds > 0.0) {
      for (ALuint s : pair.source) alSourcef(s, AL_SEC_OFFSET, static_cast<ALfloat>(settings.startSeconds));
      alGetError();
    }
    voicePosition_[v].store(static_cast<float>(settings.startSeconds), std::memory_order_relaxed);
    // Started together so both sides stay sample-aligned.
    alSourcePlayv(2, pair.source.data());
  }

  void update(const Command& command) {
    const int v = command.voice;
    const VoiceSettings& settings = command.settings;
    const double fadeSeconds = command.fadeSeconds;
    if (voicePair_[v] < 0) return;
    Pair& pair = pairs_[voicePair_[v]];
    if (pair.state != PairState::Playing) return;
    const ChannelGains gains = panGains(settings.pan, pair.channels);
    pair.leftTarget = gains.left;
    pair.rightTarget = gains.right;
    // Already heading there: a glide under way (a start's rise, say) keeps its pace.
    const float volume = std::max(0.0f, settings.volume);
    if (volume != pair.volumeTarget) aim(pair, volume, fadeSeconds);
    pair.loop = settings.loop;
    for (ALuint s : pair.source) {
      alSourcef(s, AL_PITCH, pitchOf(settings));
      alSourcei(s, AL_LOOPING, settings.loop ? AL_TRUE : AL_FALSE);
    }
  }

  enum class PairState { Free, Playing, Releasing };
  struct Pair {
    std::array<ALuint, 2> source{};
    BufferId buffer = 0;
    std::uint32_t generation = 0;  // of the start its voice was given
    int channels = 1;
    PairState state = PairState::Free;
    int voice = -1;      // the voice it plays for; -1 once let go for a new sound
    bool mixed = false;  // OpenAL ramps a source's gain only from its second mix on
    bool loop = false;
    float volume = 0.0f, volumeTarget = 0.0f, volumeStep = 0.0f;  // step per frame
    float left = 0.0f, right = 0.0f, leftTarget = 0.0f, rightTarget = 0.0f;
    float appliedLeft = 0.0f, appliedRight = 0.0f;
  };
  struct Buffer {
    std::array<ALuint, 2> al{};
    int channels = 1;
    int users = 0;        // pairs started with it and not yet given back
    bool doomed = false;  // deleted once no pair uses it
  };

  static float pitchOf(const VoiceSettings& settings) {
    // OpenAL has no reverse play and stalls at pitch 0.
    return std::clamp(settings.speed, 0.001f, 100.0f);
  }

  // The volume moves in a straight line to `target`, taking `seconds` but never less than a fade.
  void aim(Pair& pair, float target, double seconds) {
    const float frames = std::max(fadeFrames_, static_cast<float>(seconds * rate_));
    pair.volumeTarget = target;
    pair.volumeStep = std::fabs(target - pair.volume) / frames;
  }

  void release(Pair& pair) {
    if (pair.state != PairState::Playing) return;
    pair.state = PairState::Releasing;
    releasing_.fetch_add(1);
    aim(pair, 0.0f, 0.0);
    // Held for one frame, as a start is: a sound restarted over its own tail then falls exactly as
    // the new start rises, and the level stays where it was.
    pair.mixed = false;
  }

  int freePair() {
    for (int i = 0; i < kPairs; ++i) {
      if (pairs_[i].state == PairState::Free) return i;
    }
    // Every pair busy: cut the quietest fading one, which is nearest its end anyway.
    int quietest = -1;
    for (int i = 0; i < kPairs; ++i) {
      if (pairs_[i].voice >= 0) continue;
      if (quietest < 0 || pairs_[i].volume < pairs_[quietest].volume) quietest = i;
    }
    if (quietest < 0) quietest = 0;
    silence(pairs_[quietest]);
    return quietest;
  }

  void silence(Pair& pair) {
    alSourceStopv(2, pair.source.data());
    alSourcei(pair.source[0], AL_BUFFER, 0);
    alSourcei(pair.source[1], AL_BUFFER, 0);
    if (pair.state == PairState::Releasing) releasing_.fetch_sub(1);
    if (pair.voice >= 0) voicePair_[pair.voice] = -1;
    // Lost only if the main thread has not looked for a whole ring of ends; the voice is then
    // taken back by the sound system when it needs one.
    returns_.push(Return{pair.buffer, pair.voice, pair.generation});
    const std::array<ALuint, 2> sources = pair.source;
    pair = Pair{};
    pair.source = sources;
  }

  static float approach(float value, float target, float step) {
    return value < target ? std::min(target, value + step) : std::max(target, value - step);
  }

  // Moves every sounding pair's gains on by one block and hands them to OpenAL.
  void advance(std::size_t frames) {
    const float n = static_cast<float>(frames);
    const float panStep = n / fadeFrames_;
    for (Pair& pair : pairs_) {
      if (pair.state == PairState::Free || !pair.mixed) continue;
      pair.volume = approach(pair.volume, pair.volumeTarget, pair.volumeStep * n);
      pair.left = approach(pair.left, pair.leftTarget, panStep);
      pair.right = approach(pair.right, pair.rightTarget, panStep);
      const float left = pair.volume * pair.left, right = pair.volume * pair.right;
      if (left != pair.appliedLeft) alSourcef(pair.source[0], AL_GAIN, pair.appliedLeft = left);
      if (right != pair.appliedRight) alSourcef(pair.source[1], AL_GAIN, pair.appliedRight = right);
    }
  }

  // After a block: fades that reached silence end, and sounds that ran out free their pair.
  void settle() {
    for (Pair& pair : pairs_) {
      if (pair.state == PairState::Free) continue;
      if (!pair.mixed) {
        pair.mixed = true;
        continue;
      }
      bool ended = pair.state == PairState::Releasing && pair.volume <= 0.0f;
      if (!ended && !pair.loop) {
        ALint state = AL_STOPPED;
        alGetSourcei(pair.source[0], AL_SOURCE_STATE, &state);
        ended = state != AL_PLAYING;
      }
      if (ended) silence(pair);
    }
  }

  bool anyHeld() const {
    for (const Pair& pair : pairs_) {
      if (pair.state != PairState::Free && !pair.mixed) return true;
    }
    return false;
  }

  // Where each voice's sound has got to, for the main thread to read (a recording keeps it).
  void publishPositions() {
    for (const Pair& pair : pairs_) {
      if (pair.state != PairState::Playing || pair.voice < 0) continue;
      ALfloat seconds = 0.0f;
      alGetSourcef(pair.source[0], AL_SEC_OFFSET, &seconds);
      voicePosition_[pair.voice].store(seconds, std::memory_order_relaxed);
    }
  }

  void render(float* stereo, std::size_t frames) {
    mixing_.store(true);
    applyCommands(std::max(kLeastCommandsPerPeriod, frames / kFramesPerCommand));
    BlockTap* tap = tap_.load();
    std::size_t done = 0;
    const auto mix = [&](std::size_t n) {
      advance(n);
      renderSamples_(device_, stereo + 2 * done, static_cast<ALCsizei>(n));
      if (limiter_) limiter_->process(stereo + 2 * done, n);
      settle();
      if (tap) (*tap)(stereo + 2 * done, n, rate_, changesTaken_);
      done += n;
    };
    // OpenAL starts a source at the gain of the first block it mixes, so a start (and a stop, to
    // fall as it rises) is held at its gain for one frame only: the glide begins with the second
    // frame of this period instead of its second block.
    if (frames > 1 && anyHeld()) mix(1);
    const std::size_t rest = frames - done;
    const std::size_t blocks = (rest + maxBlock_ - 1) / maxBlock_;
    for (std::size_t b = 0; b < blocks; ++b) mix((frames - done) / (blocks - b));
    publishPositions();
    periodsRendered_.fetch_add(1);
    mixing_.store(false);
  }

  const bool offline_;
  const bool limit_;
  std::atomic<std::uint64_t> periodsRendered_{0};
  std::unique_ptr<PeakLimiter> limiter_;
  SoundDevice output_;
  SoundOutputChoice choice_;
  unsigned rate_ = SoundDevice::kPreferredRate;
  float fadeFrames_ = 1.0f;
  std::size_t maxBlock_ = 1;
  LPALCRENDERSAMPLESSOFT renderSamples_ = nullptr;
  LPALCRESETDEVICESOFT resetDevice_ = nullptr;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  // Mixing thread.
  std::array<Pair, kPairs> pairs_{};
  std::array<int, kMaxSoundVoices> voicePair_{};
  std::uint64_t changesTaken_ = 0;
  // Main thread.
  mutable std::unordered_map<BufferId, Buffer> buffers_;
  mutable std::vector<BufferId> finished_;
  BufferId lastBufferId_ = 0;
  bool sentSinceMark_ = false;
  std::array<std::uint32_t, kMaxSoundVoices> voiceGeneration_{};
  mutable std::array<bool, kMaxSoundVoices> voiceSounding_{};
  // Between the two.
  SpscRing<Command> commands_{kCommandRing};
  mutable SpscRing<Return> returns_{kReturnRing};
  std::atomic<BlockTap*> tap_{nullptr};
  std::atomic<bool> mixing_{false};
  std::atomic<int> releasing_{0};                                    // pairs fading out after a stop
  std::array<std::atomic<float>, kMaxSoundVoices> voicePosition_{};  // seconds, by the mixer
};

}  // namespace

std::unique_ptr<SoundBackend> makeOpenAlSoundBackend(SoundOutput output, MasterStage master) {
  return std::make_unique<OpenAlSoundBackend>(output, master);
}

}  // namespace platform
