#include "core/Allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qpt {

void keepFreedMemoryAtHand() {
#if defined(__GLIBC__)
    constexpr int kTopPad = 64 * 1024 * 1024;
    mallopt(M_TOP_PAD, kTopPad);
    mallopt(M_TRIM_THRESHOLD, 2 * kTopPad);
    // The send cycle builds the answer's trees on a thread of its own. In an arena of its own
    // that memory grew a page range at a time and went back to the system with every heap that
    // emptied, so each cycle faulted it all in again (a 10 MB answer took a quarter longer
    // than on the main thread). One arena keeps the pad above for every thread.
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace qpt
