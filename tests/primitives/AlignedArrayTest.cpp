// Allocation, alignment and memory accounting of aligned arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "model/primitives/AlignedArray.h"

namespace lumox {
namespace {

struct Bucket {
    uint8_t bytes[64];
};

template <typename T, std::size_t A>
void expectCreated(std::size_t n, int64_t expectedBytes) {
    MemoryTally tally;
    AlignedArray<T, A> array;
    array.create(tally, n);
    EXPECT_EQ(tally.current, expectedBytes) << "n = " << n << " align " << A;
    EXPECT_EQ(tally.peak, expectedBytes);
    ASSERT_EQ(array.size(), n);
    ASSERT_NE(array.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data()) % alignof(T), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data()) % A, 0u) << "align " << A;
    const auto* bytes = reinterpret_cast<const unsigned char*>(array.data());
    for (std::size_t i = 0; i < n * sizeof(T); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // Every byte is writable (the sanitizer build checks the bounds).
    std::memset(array.data(), 0xA5, n * sizeof(T));
}

// The byte counts of the model's arrays, slack for the alignment included.
TEST(AlignedArray, TalliesTheBytesOfEachKindOfArray) {
    expectCreated<uint8_t, 1>(1000, 1000);          // history buffer
    expectCreated<Bucket, 64>(17, (17 + 1) * 64);   // context buckets
    expectCreated<uint32_t, 1>(300, 4 * 300);       // context slots, match positions
    expectCreated<uint8_t, 64>(4096, 4096 + 64);    // run table
    expectCreated<uint16_t, 1>(256, 2 * 256);       // direct tables, refiner knots
    expectCreated<int16_t, 16>(448, 2 * 448 + 16);  // mixer inputs and weights
    expectCreated<int16_t, 16>(1, 2 + 16);
    expectCreated<int32_t, 1>(6, 4 * 6);  // mixer selections and outputs
}

// A big table is mapped on a large-page boundary (where the build maps them), and is tallied,
// zeroed and writable to its last byte as one from the heap; re-creating it gives the block back.
TEST(AlignedArray, BigArrayStartsOnALargePage) {
    constexpr std::size_t knots = 32768 * 33;  // a refiner's knots: 2 MiB and a little more
    expectCreated<uint16_t, 64>(knots, 2 * knots + 64);
    MemoryTally tally;
    AlignedArray<uint16_t, 64> array;
    for (int i = 0; i < 3; ++i) {
        array.create(tally, knots + i);
        const auto start = reinterpret_cast<std::uintptr_t>(array.data());
        if (largeBlocksMapped()) {
            EXPECT_EQ(start % AlignedArray<uint8_t>::hugePageBytes, 0u);
        }
        EXPECT_EQ(array[knots + i - 1], 0);
        array[knots + i - 1] = 7;
    }
    EXPECT_EQ(tally.current, static_cast<int64_t>(2 * (knots + 2) + 64));
}

TEST(AlignedArray, EmptyArrayOwnsNothing) {
    MemoryTally tally;
    AlignedArray<int16_t, 16> array;
    array.create(tally, 0);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(tally.current, 0);
    EXPECT_EQ(tally.peak, 0);
    array.destroy();
    EXPECT_EQ(tally.current, 0);
}

TEST(AlignedArray, ReleaseLowersCurrentAndKeepsPeak) {
    MemoryTally tally;
    {
        AlignedArray<uint32_t> first;
        first.create(tally, 100);
        AlignedArray<uint8_t, 64> second;
        second.create(tally, 10);
        EXPECT_EQ(tally.current, 400 + 74);
        second.destroy();
        EXPECT_EQ(second.data(), nullptr);
        EXPECT_EQ(tally.current, 400);
        EXPECT_EQ(tally.peak, 474);
        second.destroy();  // a second release refunds nothing
        EXPECT_EQ(tally.current, 400);
        first.create(tally, 50);  // re-creating releases the old block first
        EXPECT_EQ(tally.current, 200);
        EXPECT_EQ(tally.peak, 474);
    }
    // Destruction releases too.
    EXPECT_EQ(tally.current, 0);
    EXPECT_EQ(tally.peak, 474);
}

#if defined(__SANITIZE_ADDRESS__)
#define LUMOX_TEST_HUGE_ALLOCATION 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMOX_TEST_HUGE_ALLOCATION 0
#endif
#endif
#ifndef LUMOX_TEST_HUGE_ALLOCATION
#define LUMOX_TEST_HUGE_ALLOCATION 1
#endif

// The tally is charged before the allocation, so it already holds the bytes when it fails.
TEST(AlignedArray, FailedAllocationRaisesOutOfMemory) {
    if (!LUMOX_TEST_HUGE_ALLOCATION) GTEST_SKIP() << "the address sanitizer aborts instead";
    MemoryTally tally;
    AlignedArray<uint8_t, 64> array;
    const std::size_t huge = std::size_t{1} << 62;
    try {
        array.create(tally, huge);
        FAIL() << "allocation of 2^62 bytes succeeded";
    } catch (const OutOfMemory& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
    EXPECT_EQ(tally.current, static_cast<int64_t>(huge + 64));
    EXPECT_EQ(array.data(), nullptr);
}

}  // namespace
}  // namespace lumox
