// Zero-filled, optionally aligned arrays from which every model table is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "model/primitives/MemoryTally.h"

namespace lumox {

// Raised when an array cannot be allocated; the driver reports it as "Out of memory".
// Only table creation throws, never the per-bit paths.
struct OutOfMemory : std::bad_alloc {
    const char* what() const noexcept override { return "Out of memory"; }
};

// A zeroed block for a big, randomly accessed table: at least `bytes` long, starting on a large
// page and as long as a whole number of them, all of it advised for large pages. Null when the
// system has no room. unmapLargeBlock() takes the same `bytes`.
void* mapLargeBlock(std::size_t bytes);
void unmapLargeBlock(void* block, std::size_t bytes);
// Whether big arrays are mapped by mapLargeBlock() (on Linux, and not under the address
// sanitizer, which checks the bounds of heap blocks only) or taken from the heap.
bool largeBlocksMapped();

// Contract: create(n) allocates n zeroed elements; the tally is charged n*sizeof(T) bytes, plus
// Alignment bytes of slack when Alignment > 1, however the block is obtained. n == 0 allocates
// nothing and charges nothing. destroy() refunds the same amount.
template <typename T, std::size_t Alignment = 1>
class AlignedArray {
    static_assert(Alignment == 1 || (Alignment & (Alignment - 1)) == 0, "alignment: power of two");

public:
    // Arrays from this size up are read at random several times per bit (buckets, refiner rows,
    // mixer weights, positions): large pages spare them most TLB misses. They are mapped on
    // large-page boundaries: from the heap, a table of 2 MiB and 64 bytes (a refiner's knots)
    // held no whole large page at all, and every table lost one at each end.
    static constexpr std::size_t hugePageBytes = std::size_t{1} << 21;

    AlignedArray() = default;
    ~AlignedArray() { destroy(); }
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;

    static constexpr std::size_t tallyBytes(std::size_t n) {
        return n * sizeof(T) + (Alignment > 1 ? Alignment : 0);
    }

    void create(MemoryTally& memoryTally, std::size_t n) {
        destroy();
        if (n == 0) return;
        const std::size_t bytes = tallyBytes(n);
        memoryTally.add(static_cast<int64_t>(bytes));
        if (isMapped(bytes)) {
            raw = mapLargeBlock(bytes);
            if (raw == nullptr) throw OutOfMemory();
            first = static_cast<T*>(raw);  // on a large page, so on any smaller alignment
        } else {
            raw = std::calloc(bytes, 1);
            if (raw == nullptr) throw OutOfMemory();
            auto address = reinterpret_cast<std::uintptr_t>(raw);
            if (Alignment > 1) address = address - (address % Alignment) + Alignment;
            first = reinterpret_cast<T*>(address);
        }
        tally = &memoryTally;
        count = n;
        reservedBytes = bytes;
    }

    void destroy() {
        if (raw == nullptr) return;
        tally->add(-static_cast<int64_t>(reservedBytes));
        if (isMapped(reservedBytes)) {
            unmapLargeBlock(raw, reservedBytes);
        } else {
            std::free(raw);
        }
        raw = nullptr;
        first = nullptr;
        count = 0;
        reservedBytes = 0;
    }

    std::size_t size() const { return count; }
    T* data() { return first; }
    const T* data() const { return first; }
    T& operator[](std::size_t i) { return first[i]; }
    const T& operator[](std::size_t i) const { return first[i]; }

private:
    // Whether a block of `bytes` (as tallied) is mapped, or else from the heap.
    static bool isMapped(std::size_t bytes) {
        return bytes >= hugePageBytes && largeBlocksMapped();
    }

    MemoryTally* tally = nullptr;
    std::size_t count = 0;
    std::size_t reservedBytes = 0;
    void* raw = nullptr;
    T* first = nullptr;
};

}  // namespace lumox
