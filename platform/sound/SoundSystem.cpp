// Sections, in order: the system and its backend (opening, the output chosen, the frame's update,
// shutting down, the figures); sounds decoded off the frame (asked for, decoded, handed over, within
// the budget); the voices (taken, freed, let go, stopped, set, and where each has got to).

#include "platform/sound/SoundSystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/PlatformState.h"

namespace platform {
namespace {

// Numbers that never repeat in the process, so a sound or a player that outlives its system (a
// test's platform scope, say) cannot reach into another one.
std::atomic<std::uint64_t> lastSystemSerial{0};
std::atomic<std::uint64_t> lastPlayerId{0};

constexpr float kQuarterPi = 0.78539816339744830962f;

struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtimeNanos = 0;
};

// Follows symbolic links, and turns away directories and devices as well as missing files.
bool statRegularFile(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  // Seconds and nanoseconds are joined in one number: 2 s and 5 ns give 2000000005. Two writes
  // within the same second can so still be told apart where the file system records it.
  stamp.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

// Mono is spread at constant power: the squares of the two gains add up to 1, and the centre gives
// about 0.707 each. Stereo is a balance: the gains are raised by the root of 2 and capped at 1, so
// the centre leaves both channels untouched and panning only lowers the far one. At pan 0.5 mono
// gets about 0.38 and 0.92, stereo 0.54 and 1.
ChannelGains panGains(float pan, int channels) {
  if (std::isnan(pan)) pan = 0.0f;
  pan = std::clamp(pan, -1.0f, 1.0f);
  // Maps -1..1 onto 0..pi/2, a quarter turn from full left to full right.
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

// A sound goes back only to the system that filled it, known by its serial. Its bytes return to
// the budget even when the device's copy is already gone; the session passed along keeps an id of
// an earlier backend from freeing a sound in the present one.
SoundBuffer::~SoundBuffer() {
  SoundSystem* holder = SoundSystem::existing();
  if (!holder || holder->serial_ != system) return;
  if (id != 0) holder->releaseBuffer(id, session);
  holder->releaseBytes(bytes);
}

SoundSystem::SoundSystem() : backend_(makeOpenAlSoundBackend()), serial_(++lastSystemSerial) {}

// The platform's owner shuts it down and frees it; closing the device also finishes what it has
// written (the wave writer's header, for one).
SoundSystem& SoundSystem::instance() {
  PlatformState& owner = state();
  if (!owner.sound) {
    owner.sound = new SoundSystem();
    owner.takeDownSound = [](PlatformState& from) {
      // Players let go of their sounds while it shuts down, and reach it to free them; then it leaves
      // the owner, so sounds let go as it is freed, or later, find no system to call.
      from.sound->shutdown();
      std::unique_ptr<SoundSystem> freed(std::exchange(from.sound, nullptr));
      from.takeDownSound = nullptr;
    };
  }
  return *owner.sound;
}

// Gives null and creates nothing, so destructors can call it while the platform is going down or
// after.
SoundSystem* SoundSystem::existing() {
  Platform* owner = Platform::currentIfAny();
  return owner ? owner->state().sound : nullptr;
}

std::uint64_t SoundSystem::newPlayerId() {
  // Counting starts at 1, which leaves 0 to mean no player, in the voices as in the calls that
  // take an id.
  return ++lastPlayerId;
}

// The old backend is shut down first, while it can still free its sounds. The new one gets the
// output choice and block tap kept here, and opens at its first use. The raised session marks
// sounds made before as foreign, and the emptied cache makes the next load of a file decode it
// again for the new backend.
void SoundSystem::setBackend(std::unique_ptr<SoundBackend> backend) {
  shutdown();
  backend_ = backend ? std::move(backend) : makeOpenAlSoundBackend();
  backend_->setOutputChoice(outputChoice_);
  backend_->setBlockTap(tap_);
  state_ = State::Unopened;
  ++session_;
  cache_.clear();
  deviceBuffers_.clear();
}

void SoundSystem::ensureOpen() {
  // One attempt per backend: neither Silent nor ShutDown leads back to opening, and setBackend()
  // is what returns the state to Unopened.
  if (state_ != State::Unopened) return;
  if (backend_->open()) {
    state_ = State::Open;
    // The mix still runs, so it can be recorded; nobody hears it. An output asked for by name that
    // did not open is the caller's to report.
    if (!backend_->hasOutputDevice() && backend_->outputRefusal().empty())
      logWarning("SoundSystem", "no sound device: running silently");
  } else {
    state_ = State::Silent;
    logWarning("SoundSystem", "no sound device: running silently");
  }
}

void SoundSystem::setOutputChoice(const SoundOutputChoice& choice) {
  outputChoice_ = choice;
  backend_->setOutputChoice(choice);
}

bool SoundSystem::hasDevice() {
  ensureOpen();
  return isOpen();
}

void SoundSystem::setBlockTap(BlockTap tap) {
  tap_ = std::move(tap);
  backend_->setBlockTap(tap_);
}

std::uint64_t SoundSystem::markChanges() {
  // The number moves on only when the backend took the mark, so a refused number is offered again
  // next time; 0 means no mark was made.
  if (!isOpen() || !backend_->markChanges(lastMark_ + 1)) return 0;
  return ++lastMark_;
}

bool SoundSystem::renderFrames(float* stereo, std::size_t frames) {
  ensureOpen();
  return isOpen() && backend_->renderFrames(stereo, frames);
}

void SoundSystem::update() {
  // Comes before the check for an open backend, because sounds also become ready in a silent
  // system. Starts that waited for a decode are made in here too.
  handOverDecodes();
  if (!isOpen()) return;
  backend_->service();
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    // A voice that played to its end or finished its fade is noticed by asking the backend; its
    // slot is cleared here.
    if ((voices_[v].player != 0 || voices_[v].fading) && !backend_->isVoicePlaying(v)) freeVoice(v);
  }
}

void SoundSystem::stopAll() {
  // Starts still waiting for a decode go too, or their sounds would begin after everything was
  // stopped.
  waitingStarts_.clear();
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player != 0) letGo(v);
  }
}

void SoundSystem::shutdown() {
  // The decoding thread is joined before anything else is taken apart; sounds it had not handed
  // over are marked failed and their bytes returned.
  stopDecoding();
  waitingStarts_.clear();
  if (state_ == State::Open) {
    stopAll();
    for (Voice& voice : voices_) voice = Voice{};
    // Players keep their sounds as silent ones; the device's copies go now, with the device.
    for (const auto& weak : deviceBuffers_) {
      if (auto buffer = weak.lock()) {
        if (buffer->id != 0) backend_->destroyBuffer(buffer->id);
        // With the id cleared, the buffer's destructor does not free the device's copy a second
        // time, and start() turns the sound away.
        buffer->id = 0;
      }
    }
    deviceBuffers_.clear();
    backend_->close();
  }
  // A system that was never opened stays Unopened and can still open later; an open or silent one
  // is finished until it gets a new backend.
  if (state_ != State::Unopened) state_ = State::ShutDown;
}

SoundSystem::Stats SoundSystem::stats() const {
  Stats s;
  s.decodes = decodes_;
  s.pendingDecodes = pending_.size();
  for (const auto& [path, entry] : cache_) {
    if (!entry.buffer.expired()) ++s.cachedSounds;
  }
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    // A voice is not counted twice: letGo() clears the player as it sets fading, and start() sets
    // the player with fading off.
    if (voices_[v].player != 0) ++s.activeVoices;
    // A finished fade is only noticed by the next update; it no longer counts.
    if (voices_[v].fading && isOpen() && backend_->isVoicePlaying(v)) {
      ++s.activeVoices;
      ++s.fadingVoices;
    }
  }
  return s;
}

// True means the question is settled without decoding: found holds the shared sound, or stays null
// for a file that cannot be loaded. False means a decode is needed, with stamp set to the file's
// present state for the caller to record.
bool SoundSystem::known(const std::string& key, const std::string& displayPath, Stamp& stamp,
                        std::shared_ptr<SoundBuffer>& found) {
  FileStamp fileStamp;
  stamp = statRegularFile(key, fileStamp) ? Stamp{fileStamp.size, fileStamp.mtimeNanos} : Stamp{};
  // A negative size stands for no regular file there.
  if (stamp.size < 0) {
    struct stat st {};
    // Asked again because the first look does not tell why it failed: a missing file gets the
    // system's reason, while a directory passes stat and needs words of its own.
    const std::string reason = ::stat(key.c_str(), &st) != 0 ? std::strerror(errno) : "it is not a file";
    noteFailure(key, displayPath, stamp, DecodeResult::Unreadable, reason);
    return true;
  }
  auto failed = failures_.find(key);
  // A file that failed is not tried again until its size or modification time changes.
  if (failed != failures_.end() && failed->second == stamp) return true;
  // Opened before any decode, since fill() gives a sound to the backend only when that is open.
  ensureOpen();
  auto cached = cache_.find(key);
  if (cached != cache_.end() && cached->second.size == stamp.size &&
      cached->second.mtimeNanos == stamp.mtimeNanos) {
    // The cache holds sounds weakly: once the last holder lets go, the lock gives null and the
    // file is decoded again.
    found = cached->second.buffer.lock();
    if (found) return true;
  }
  return false;
}

void SoundSystem::noteFailure(const std::string& key, const std::string& displayPath, const Stamp& stamp,
                              DecodeResult result, const std::string& reason) {
  auto knownFailure = failures_.find(key);
  // Settled before the new stamp is written below, which would make every failure look known. A
  // caller that retries the same broken file each frame thus gets one line in the log, and another
  // once the file has changed.
  const bool first = knownFailure == failures_.end() || knownFailure->second != stamp;
  failures_[key] = stamp;
  if (!first) return;
  if (result == DecodeResult::TooLarge) {
    const std::size_t limit = decodeBudget();
    std::string budget = std::to_string(limit) + " bytes";
    // Shown in the largest unit that divides evenly: 1073741824 reads "1 GiB", 1572864000 reads
    // "1500 MiB", and 1000 stays "1000 bytes".
    if (limit % (std::size_t(1) << 30) == 0)
      budget = std::to_string(limit >> 30) + " GiB";
    else if (limit % (std::size_t(1) << 20) == 0)
      budget = std::to_string(limit >> 20) + " MiB";
    logError("SoundPlayer", "loadSound(): \"" + displayPath +
                                "\" refused: its decoded sound would pass the " + budget +
                                " held for all sounds");
  } else {
    logError("SoundPlayer",
             "loadSound(): could not load \"" + displayPath + "\"" + (reason.empty() ? "" : ": " + reason));
  }
}

// Makes a decoded sound playable. The caller has already counted its bytes as held; storing them
// in the buffer passes on the duty to return them, which its destructor does, also when the
// backend refuses the sound and this returns false.
bool SoundSystem::fill(const std::shared_ptr<SoundBuffer>& buffer, const std::string& key, const Stamp& stamp,
                       DecodedSound& decoded) {
  buffer->session = session_;
  buffer->system = serial_;
  buffer->channels = static_cast<int>(decoded.channels.size());
  buffer->sampleRate = decoded.sampleRate;
  buffer->frames = decoded.frames();
  buffer->bytes = decodedBytes(buffer->frames, buffer->channels);
  // With no open backend the sound still becomes Ready, so its player counts as loaded; start()
  // returns before it would need an id.
  if (isOpen()) {
    buffer->id = backend_->createBuffer(decoded);
    if (buffer->id == 0) return false;
    deviceBuffers_.erase(std::remove_if(deviceBuffers_.begin(), deviceBuffers_.end(),
                                        [](const auto& w) { return w.expired(); }),
                         deviceBuffers_.end());
    deviceBuffers_.push_back(buffer);
  }
  buffer->state = SoundBuffer::State::Ready;
  failures_.erase(key);
  // Entries of sounds nobody holds any more would otherwise pile up when many files come and go.
  for (auto it = cache_.begin(); it != cache_.end();) {
    it = it->second.buffer.expired() ? cache_.erase(it) : std::next(it);
  }
  // Replaces an entry left from an older state of the file; players holding that older sound keep
  // it.
  cache_[key] = CacheEntry{buffer, stamp.size, stamp.mtimeNanos};
  return true;
}

std::shared_ptr<SoundBuffer> SoundSystem::acquire(const std::string& displayPath) {
  // Different spellings of a path share one sound: "data/a/../b.wav" and "data/b.wav" give the
  // same key. This works on the text alone and does not resolve links; log lines keep the path as
  // it was given.
  const std::string key = std::filesystem::path(displayPath).lexically_normal().string();
  Stamp stamp;
  std::shared_ptr<SoundBuffer> found;
  if (known(key, displayPath, stamp, found)) return found;

  DecodedSound decoded;
  ++decodes_;
  DecodeLimits limits;
  {
    Lock lock(decodeMutex_);
    limits.maxBytes = roomForOneDecode();
  }
  DecodeResult result = decodeSoundFile(key, decoded, limits);
  if (result == DecodeResult::Decoded) {
    // The decoding thread may have taken some of the room in the meantime.
    Lock lock(decodeMutex_);
    const std::size_t bytes = decodedBytes(decoded.frames(), static_cast<int>(decoded.channels.size()));
    // Held bytes count a sound once, but the mixer's copy needs the same again for a while. With a
    // budget of 100 and 40 held, a decode may give 30; if the other thread took 10 meanwhile, 50 +
    // 60 passes 100 and the sound is refused.
    if (heldBytes_ + 2 * bytes > budget_)
      result = DecodeResult::TooLarge;
    else
      heldBytes_ += bytes;
  }
  if (result != DecodeResult::Decoded) {
    noteFailure(key, displayPath, stamp, result, decoded.failure);
    return nullptr;
  }
  auto buffer = std::make_shared<SoundBuffer>();
  if (!fill(buffer, key, stamp, decoded)) {
    noteFailure(key, displayPath, stamp, DecodeResult::Unreadable, "the mixer could not take it");
    return nullptr;  // its bytes go with it
  }
  return buffer;
}

// Returns at once with a buffer in the Decoding state, unless the file is already loaded or known
// to fail. The decode runs on the thread; the buffer turns Ready or Failed on the main thread, in
// handOverDecodes().
std::shared_ptr<SoundBuffer> SoundSystem::acquireLater(const std::string& displayPath) {
  const std::string key = std::filesystem::path(displayPath).lexically_normal().string();
  Stamp stamp;
  std::shared_ptr<SoundBuffer> found;
  if (known(key, displayPath, stamp, found)) return found;

  auto asked = pendingByKey_.find(key);
  if (asked != pendingByKey_.end()) {
    Pending& pending = pending_[asked->second];
    // A second request for the same unchanged file joins the decode under way. If the file
    // changed, or nobody holds the earlier buffer any more, a new job is queued and the key points
    // to it, while the old job still finishes under its own serial.
    if (pending.stamp == stamp) {
      if (auto shared = pending.buffer.lock()) return shared;
    }
  }
  auto buffer = std::make_shared<SoundBuffer>();
  buffer->state = SoundBuffer::State::Decoding;
  const std::uint64_t serial = ++lastSerial_;
  pending_[serial] = Pending{key, displayPath, stamp, buffer};
  pendingByKey_[key] = serial;
  ++decodes_;
  {
    Lock lock(decodeMutex_);
    jobs_.push_back(DecodeJob{serial, key});
    // The thread is started with the first job. stopDecoding() leaves both flags set, so they are
    // cleared here, under the lock, before a new thread reads them.
    if (!decodeThread_.joinable()) {
      stopDecoder_ = false;
      cancelDecode_ = false;
      decodeThread_ = std::thread([this] { decodeLoop(); });
    }
  }
  decodeWake_.notify_one();
  return buffer;
}

// Holds the lock except while decoding, so the main thread can queue jobs and collect results
// meanwhile. The decoder and its limits are copied under the lock first, so setDecoder() takes
// effect from the next job.
void SoundSystem::decodeLoop() {
  Lock lock(decodeMutex_);
  for (;;) {
    while (!stopDecoder_ && jobs_.empty()) lock.wait(decodeWake_);
    if (stopDecoder_) break;
    DecodeJob job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set in the same locked stretch that takes the job off the queue; otherwise waitForDecodes()
    // could see an empty queue and return while this decode runs.
    decoderBusy_ = true;
    const SoundFileDecoder decode = decoder_;
    DecodeLimits limits;
    limits.maxBytes = roomForOneDecode();
    limits.cancel = &cancelDecode_;
    lock.unlock();

    DecodeDone done;
    done.serial = job.serial;
    done.result = decode ? decode(job.key, done.sound, limits) : decodeSoundFile(job.key, done.sound, limits);

    lock.lock();
    if (done.result == DecodeResult::Decoded) {
      // Sounds the main thread took meanwhile may have filled the room.
      const std::size_t bytes =
          decodedBytes(done.sound.frames(), static_cast<int>(done.sound.channels.size()));
      if (heldBytes_ + 2 * bytes > budget_) {
        done.result = DecodeResult::TooLarge;
        done.sound = DecodedSound{};
      } else {
        heldBytes_ += bytes;
      }
    }
    // Stored before the busy flag falls, under the same lock, so whoever wakes from
    // waitForDecodes() finds the result in done_.
    done_.push_back(std::move(done));
    decoderBusy_ = false;
    if (jobs_.empty()) decodeIdle_.notify_all();
  }
  decoderBusy_ = false;
  decodeIdle_.notify_all();
}

void SoundSystem::handOverDecodes() {
  // Each job has an entry here until its result is handed over, so with none left there is nothing
  // to collect and no decode for a start to wait on.
  if (pending_.empty()) return;
  std::vector<DecodeDone> done;
  {
    Lock lock(decodeMutex_);
    // The results are taken out in one swap and worked through without the lock: the decoding
    // thread is not held up by the mixer's copying, and noteFailure() and releaseBytes() take that
    // lock themselves.
    done.swap(done_);
  }
  for (DecodeDone& d : done) {
    auto found = pending_.find(d.serial);
    if (found == pending_.end()) continue;
    const Pending pending = std::move(found->second);
    pending_.erase(found);
    auto byKey = pendingByKey_.find(pending.key);
    // The key may already point to a newer request for the same file, which must keep its entry.
    if (byKey != pendingByKey_.end() && byKey->second == d.serial) pendingByKey_.erase(byKey);

    const std::size_t bytes = decodedBytes(d.sound.frames(), static_cast<int>(d.sound.channels.size()));
    std::shared_ptr<SoundBuffer> buffer = pending.buffer.lock();
    if (d.result != DecodeResult::Decoded) {
      // A cancelled decode says nothing about the file, so it is neither logged nor remembered as
      // a failure.
      if (d.result != DecodeResult::Cancelled)
        noteFailure(pending.key, pending.displayPath, pending.stamp, d.result, d.sound.failure);
      if (buffer) buffer->state = SoundBuffer::State::Failed;
      continue;
    }
    if (!buffer) {  // every player that asked has let go of it since
      releaseBytes(bytes);
      continue;
    }
    if (!fill(buffer, pending.key, pending.stamp, d.sound)) {
      buffer->state = SoundBuffer::State::Failed;
      // Players may hold this failed buffer for long, so its bytes return now; the count in it
      // becomes 0 so that the destructor does not return them again.
      releaseBytes(std::exchange(buffer->bytes, 0));
      noteFailure(pending.key, pending.displayPath, pending.stamp, DecodeResult::Unreadable,
                  "the mixer could not take it");
    }
  }
  // Runs after the whole batch, when each buffer in it has its final state.
  startWaitingPlayers();
}

void SoundSystem::startWaitingPlayers() {
  for (auto it = waitingStarts_.begin(); it != waitingStarts_.end();) {
    const std::shared_ptr<SoundBuffer> buffer = it->second.buffer.lock();
    if (buffer && buffer->state == SoundBuffer::State::Decoding) {
      ++it;
      continue;
    }
    const std::uint64_t player = it->first;
    // Copied, because erasing the entry ends the life of what it refers to. Starts whose sound
    // failed, or was let go by its player, are dropped without a sound.
    const WaitingStart waiting = it->second;
    it = waitingStarts_.erase(it);
    if (buffer && buffer->state == SoundBuffer::State::Ready)
      start(player, buffer, waiting.settings, waiting.multiPlay);
  }
}

void SoundSystem::stopDecoding() {
  {
    Lock lock(decodeMutex_);
    // Set under the lock, so the thread cannot test the flag, miss the change and then go to
    // sleep. The second flag is the one a running decode was given to watch.
    stopDecoder_ = true;
    cancelDecode_ = true;
  }
  decodeWake_.notify_all();
  // After the join nothing adds to done_ any more, so the count below is final.
  if (decodeThread_.joinable()) decodeThread_.join();
  std::size_t dropped = 0;
  {
    Lock lock(decodeMutex_);
    jobs_.clear();
    // These sounds were counted as held but reached no buffer that could return their bytes. The
    // sum is given back after this block, since releaseBytes() takes the lock itself.
    for (const DecodeDone& d : done_)
      dropped += decodedBytes(d.sound.frames(), static_cast<int>(d.sound.channels.size()));
    done_.clear();
  }
  releaseBytes(dropped);
  for (auto& [serial, pending] : pending_) {
    // Players stop reporting a decode that will not come. Nothing is noted against the file, so it
    // can be loaded again.
    if (auto buffer = pending.buffer.lock()) buffer->state = SoundBuffer::State::Failed;
  }
  pending_.clear();
  pendingByKey_.clear();
}

void SoundSystem::setDecoder(SoundFileDecoder decoder) {
  Lock lock(decodeMutex_);
  decoder_ = std::move(decoder);
}

// A decoded sound is held twice until the mixer has its copy: a decode may take half the room left,
// so that the budget holds every copy at once.
std::size_t SoundSystem::roomForOneDecode() const {
  // With a budget of 100 and 40 held this gives 30. The comparison comes first because the sizes
  // are unsigned and a budget lowered below what is held would wrap round. Callers hold
  // decodeMutex_.
  return heldBytes_ < budget_ ? (budget_ - heldBytes_) / 2 : 0;
}

void SoundSystem::setDecodeBudget(std::size_t bytes) {
  Lock lock(decodeMutex_);
  // Lowering the budget frees no sound already held; it limits the decodes that follow.
  budget_ = bytes;
}

std::size_t SoundSystem::decodeBudget() const {
  Lock lock(decodeMutex_);
  return budget_;
}

std::size_t SoundSystem::decodedBytesHeld() const {
  Lock lock(decodeMutex_);
  return heldBytes_;
}

bool SoundSystem::decodesPending() const {
  return !pending_.empty();
}

// Waits until the queue is empty and no decode runs, or there is no thread. The sounds are then
// decoded but not yet Ready: the next update() hands them over, and until then decodesPending()
// stays true.
void SoundSystem::waitForDecodes() {
  Lock lock(decodeMutex_);
  while (!((jobs_.empty() && !decoderBusy_) || !decodeThread_.joinable())) lock.wait(decodeIdle_);
}

void SoundSystem::releaseBytes(std::size_t bytes) {
  if (bytes == 0) return;
  Lock lock(decodeMutex_);
  // Capped at what is held, so the unsigned count cannot wrap below 0.
  heldBytes_ -= std::min(bytes, heldBytes_);
}

void SoundSystem::releaseBuffer(SoundBackend::BufferId id, std::uint64_t session) {
  // Another backend may have given the same id to a different sound, hence the session.
  if (isOpen() && session == session_) backend_->destroyBuffer(id);
}

// Always finds a slot: a free one, or one whose sound has ended since the last update, whichever
// comes first; failing both, the voice that started longest ago among the fading ones, and among
// the playing ones if none fades.
int SoundSystem::takeVoice() {
  int oldestFading = -1, oldestPlaying = -1;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    Voice& voice = voices_[v];
    if (voice.player == 0 && !voice.fading) return v;
    if (!backend_->isVoicePlaying(v)) {
      freeVoice(v);
      return v;
    }
    // Refers to the record of the voice's own group, so one comparison keeps the oldest of both.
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

// The voice no longer belongs to its player, whose later settings and questions pass it by, but
// its slot stays taken until the backend reports that the fade is over.
void SoundSystem::letGo(int v) {
  backend_->stopVoice(v);
  voices_[v].player = 0;
  voices_[v].fading = true;
}

void SoundSystem::start(std::uint64_t player, const std::shared_ptr<SoundBuffer>& buffer,
                        const VoiceSettings& settings, bool multiPlay) {
  if (!isOpen() || !buffer) return;
  if (buffer->state == SoundBuffer::State::Decoding) {
    // Kept until the decode is handed over. There is one entry per player, so a later start
    // replaces an earlier one still waiting.
    waitingStarts_[player] = WaitingStart{buffer, settings, multiPlay};
    return;
  }
  // Turns away sounds whose device copy went with a shutdown, and those whose id belongs to an
  // earlier backend.
  if (buffer->id == 0 || buffer->session != session_) return;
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
  if (player == 0) return;
  // A stop also cancels a start that waits for its decode, or the sound would begin after it.
  waitingStarts_.erase(player);
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player == player) letGo(v);
  }
}

void SoundSystem::applySettings(std::uint64_t player, const VoiceSettings& settings, double fadeSeconds) {
  if (player == 0 || !isOpen()) return;
  auto waiting = waitingStarts_.find(player);
  if (waiting != waitingStarts_.end()) {
    // The start position belongs to the waiting start, not to the player's settings: after
    // playFrom(12) on a sound still decoding, a change of volume must not send it back to the
    // beginning.
    const double from = waiting->second.settings.startSeconds;
    waiting->second.settings = settings;
    waiting->second.settings.startSeconds = from;
  }
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    // With multi-play a player may have several voices, and each of them takes the change.
    if (voices_[v].player == player) backend_->updateVoice(v, settings, fadeSeconds);
  }
}

double SoundSystem::positionOf(std::uint64_t player) const {
  if (player == 0 || !isOpen()) return 0.0;
  // The voice it started last, not one still fading out under it.
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player == player && !voices_[v].fading) return backend_->voicePositionSeconds(v);
  }
  return 0.0;
}

// A start that still waits for its decode does not count: a voice must hold the player's id and
// the backend must still be playing it.
bool SoundSystem::isPlaying(std::uint64_t player) const {
  if (player == 0 || !isOpen()) return false;
  for (int v = 0; v < kMaxSoundVoices; ++v) {
    if (voices_[v].player == player && backend_->isVoicePlaying(v)) return true;
  }
  return false;
}

}  // namespace platform
