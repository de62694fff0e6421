/*
 * In debug builds, aborts the program when onFrameThread() runs on a thread other than the one
 * recorded in the platform state.
 */
#include "platform/core/ThreadAnnotations.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/core/PlatformState.h"

namespace platform {

FrameThread frameThread;

void onFrameThread() {
#ifndef NDEBUG
  if (std::this_thread::get_id() != state().frameThread) {
    std::fprintf(stderr, "a method of the frame's thread was called on another thread\n");
    std::abort();
  }
#endif
}

}  // namespace platform
