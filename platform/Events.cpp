#include "platform/Events.h"

namespace platform {

CoreEvents& events() {
  static CoreEvents e;
  return e;
}

}  // namespace platform
