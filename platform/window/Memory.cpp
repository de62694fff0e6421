#include "platform/window/Memory.h"

#include <malloc.h>

namespace platform {

void fixAllocatorThresholds() {
  // Large blocks keep mappings of their own, handed back when freed. Fixing that threshold fixes
  // the trim threshold too; it stays above what one frame allocates and frees, or every frame
  // would fault that memory in anew (the frame rate halves).
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
}

}  // namespace platform
