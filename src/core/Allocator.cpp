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
#endif
}

}  // namespace qpt
