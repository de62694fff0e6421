/*
 * Gives access to the core events kept in the current platform state.
 */
#include "platform/core/Events.h"

#include "platform/core/PlatformState.h"

namespace platform {

CoreEvents& events() {
  return state().events;
}

}  // namespace platform
