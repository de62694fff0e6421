#pragma once

#include <memory>

namespace platform {

struct PlatformState;

// Owns everything the media layer keeps for the whole program: the log's sink, the clock, the data
// folder, the core events, input, the drawing style, font resolution, the window's state, the
// cursor and URL opener, and the sound system. The modules' free functions reach it through
// Platform::current().
//
// Made in this order and taken down in reverse: the sound system goes first (fading out, freeing
// its buffers and closing the device, while the log can still take what it reports), the log last.
//
// Owners nest: a new one becomes current and the one before comes back when it goes, so they must
// end in reverse order of making. main makes one after reading the command line; the test program
// makes one for all its tests, and a PlatformScope gives one test a fresh state.
//
// With no owner alive (a tool, a benchmark or a fuzz target that never made one), the first use
// makes a default owner, which is taken down at exit in the usual reverse order of what was
// registered for exit, and made again should anything still use the platform after that.
class Platform {
 public:
  Platform();
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The owner alive now, the default one made when there is none.
  static Platform& current();
  // The owner alive now, or nullptr; never makes one.
  static Platform* currentIfAny();

  PlatformState& state() { return *state_; }

 private:
  std::unique_ptr<PlatformState> state_;
  Platform* previous_;
};

// Saves the platform's state, gives a fresh one while it lives and puts the saved one back: a test
// that holds one leaks no listener, held key, log sink, clock, data folder or sound into the next.
class PlatformScope {
 public:
  PlatformScope() = default;
  PlatformScope(const PlatformScope&) = delete;
  PlatformScope& operator=(const PlatformScope&) = delete;

 private:
  Platform fresh_;
};

}  // namespace platform
