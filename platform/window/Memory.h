#pragma once

namespace platform {

// Once, before the window opens. The software GL renderer allocates and frees large blocks as it
// draws; glibc would raise its mmap threshold after the first such free and move later large
// blocks into the heap, where their churn fragments it and resident memory creeps up for minutes.
void fixAllocatorThresholds();

}  // namespace platform
