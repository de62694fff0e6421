#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/sound/SoundDecoder.h"
#include "platform/sound/SoundSystem.h"

namespace test {

// Stands in for the sound system's decoder while it lives: each decode waits at the gate until the
// test lets it through (or the decode is cancelled), then decodes for real, so a test holds a file
// "still decoding" for as many frames as it likes.
class GatedDecoder {
 public:
  GatedDecoder() {
    platform::SoundSystem::instance().setDecoder(
        [this](const std::string& path, platform::DecodedSound& out, const platform::DecodeLimits& limits) {
          if (!passGate(limits)) return platform::DecodeResult::Cancelled;
          return platform::decodeSoundFile(path, out, limits);
        });
  }
  ~GatedDecoder() {
    openAll();
    platform::SoundSystem::instance().setDecoder(nullptr);
  }
  GatedDecoder(const GatedDecoder&) = delete;
  GatedDecoder& operator=(const GatedDecoder&) = delete;

  // Lets `count` more decodes through, in the order they were asked for.
  void allow(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    allowed_ += count;
    changed_.notify_all();
  }
  void openAll() { allow(1 << 20); }

 private:
  bool passGate(const platform::DecodeLimits& limits) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int mine = arrived_++;
    while (mine >= allowed_) {
      if (limits.cancel && limits.cancel->load()) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int allowed_ = 0;
  int arrived_ = 0;
};

}  // namespace test
