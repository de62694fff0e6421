/*
 * Hands out the CoreEvents object kept in the platform state.
 */
#include "platform/Events.h"

#include "platform/PlatformState.h"

namespace platform {

CoreEvents& events() {
  return state().events;
}

}  // namespace platform
