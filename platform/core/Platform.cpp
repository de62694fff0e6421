#include "platform/core/Platform.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/PlatformState.h"

namespace platform {
namespace {

// Where the owner is. The window's close signal and context count are the only other globals.
Platform* currentOwner = nullptr;
Platform* defaultOwner = nullptr;

void destroyDefaultOwner() {
  Platform* owner = defaultOwner;
  defaultOwner = nullptr;
  delete owner;
}

}  // namespace

PlatformState::PlatformState() = default;
PlatformState::~PlatformState() = default;

Platform::Platform() : state_(std::make_unique<PlatformState>()), previous_(currentOwner) {
  currentOwner = this;
}

Platform::~Platform() {
  if (currentOwner != this) {
    // Another owner made after this one is still alive and would be left pointing at nothing.
    std::fputs("platform: owners must end in reverse order of their making\n", stderr);
    std::abort();
  }
  if (state_->takeDownSound) state_->takeDownSound(*state_);
  // The rest in reverse order of making, the log last: everything before it can still report.
  state_.reset();
  currentOwner = previous_;
}

Platform& Platform::current() {
  if (!currentOwner) {
    defaultOwner = new Platform();
    std::atexit(destroyDefaultOwner);
  }
  return *currentOwner;
}

Platform* Platform::currentIfAny() {
  return currentOwner;
}

}  // namespace platform
