#pragma once

namespace qpt {

// Asks the C allocator to keep freed memory at hand instead of handing it back to the system
// at once. Large answers, stylesheet runs and settings saves allocate and free many megabytes;
// without this every run faults the same pages in again. Every thread allocates from the same
// arena, so this holds for the work done on other threads too.
void keepFreedMemoryAtHand();

}  // namespace qpt
