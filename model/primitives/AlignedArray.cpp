// Large-page blocks for big model arrays.
#include "model/primitives/AlignedArray.h"

#include <cstdint>

// Under the address sanitizer the arrays stay on the heap, where it checks their bounds.
#if !defined(__linux__) || defined(__SANITIZE_ADDRESS__)
#define LUMOX_MAP_LARGE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMOX_MAP_LARGE_BLOCKS 0
#endif
#endif
#ifndef LUMOX_MAP_LARGE_BLOCKS
#define LUMOX_MAP_LARGE_BLOCKS 1
#endif

#if LUMOX_MAP_LARGE_BLOCKS
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lumox {

#if LUMOX_MAP_LARGE_BLOCKS
namespace {

constexpr std::size_t largePageBytes = std::size_t{1} << 21;

std::size_t smallPageBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

constexpr std::size_t roundUp(std::size_t n, std::size_t unit) {
    return (n + unit - 1) & ~(unit - 1);
}

}  // namespace
#endif

bool largeBlocksMapped() { return LUMOX_MAP_LARGE_BLOCKS != 0; }

// Buckets, refiner rows and mixer weights are reached at random: with 4 KiB pages nearly every
// look-up in a large table also misses the TLB. The block is mapped with one large page to
// spare, so that a large-page boundary lies in its first one; the part before that boundary
// and the pages after the block are given back. Where the system hands out large pages on
// request, all whole large pages of the block get them; the rest stays in small pages, so that
// it takes no more memory than it uses. Anonymous pages are zero, and untouched ones are never
// resident, as with calloc.
void* mapLargeBlock(std::size_t bytes) {
#if LUMOX_MAP_LARGE_BLOCKS
    if (bytes > SIZE_MAX / 2) return nullptr;
    const std::size_t mappedBytes = bytes + largePageBytes;
    void* mapped =
        mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t first = roundUp(start, largePageBytes);
    const std::uintptr_t end = roundUp(first + bytes, smallPageBytes());
    if (first > start) munmap(mapped, first - start);
    if (start + mappedBytes > end) munmap(reinterpret_cast<void*>(end), start + mappedBytes - end);
#if defined(MADV_HUGEPAGE)
    // A hint: failure changes nothing.
    madvise(reinterpret_cast<void*>(first), bytes & ~(largePageBytes - 1), MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(first);
#else
    (void)bytes;
    return nullptr;
#endif
}

void unmapLargeBlock(void* block, std::size_t bytes) {
#if LUMOX_MAP_LARGE_BLOCKS
    munmap(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace lumox
