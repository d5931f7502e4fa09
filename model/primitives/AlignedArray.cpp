// The large-page hint for big model arrays.
#include "model/primitives/AlignedArray.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lumox {

// Buckets, refiner rows and mixer weights are reached at random: with 4 KiB pages nearly every
// look-up in a large table also misses the TLB. Where the system hands out 2 MiB pages on
// request, ask for them on the whole-page part of the block. A hint only: failure changes
// nothing.
void adviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePage = std::uintptr_t{1} << 21;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(hugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace lumox
