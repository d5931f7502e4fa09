// Slot look-up, recency and replacement inside one bucket.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "model/primitives/BucketHashTable.h"
#include "model/primitives/MixerKernels.h"
#include "model/primitives/MixerKernelsVector.h"

namespace lumox {
namespace {

uint16_t checksumOf(const Bucket& b, int j) {
    uint16_t c;
    std::memcpy(&c, b.bytes + 2 * j, 2);
    return c;
}

uint8_t* slotOf(Bucket& b, int j) { return b.bytes + 15 + 7 * j; }

// A bucket whose slot j has checksum 100 + j, priority (byte 0) priorities[j] and its other six
// bytes set to j + 1, so that a replaced slot is seen to be cleared.
Bucket filledBucket(uint8_t recency, const int (&priorities)[7]) {
    Bucket b{};
    for (int j = 0; j < 7; ++j) {
        const uint16_t c = static_cast<uint16_t>(100 + j);
        std::memcpy(b.bytes + 2 * j, &c, 2);
        std::memset(slotOf(b, j), j + 1, 7);
        slotOf(b, j)[0] = static_cast<uint8_t>(priorities[j]);
    }
    b.bytes[14] = recency;
    return b;
}

TEST(BucketHashTable, FreshBucketReplacesSlotOneFirst) {
    // Recency 0 protects slot 0 (as both the last and the one before), all priorities are 0.
    Bucket b{};
    uint8_t* slot = BucketHashTable::find(b, 0x1234);
    EXPECT_EQ(slot, slotOf(b, 1));
    EXPECT_EQ(checksumOf(b, 1), 0x1234);
    EXPECT_EQ(b.bytes[14], 0xF1);
    // The next new checksum may not take slot 1 (the last used); slot 0 is free again.
    EXPECT_EQ(BucketHashTable::find(b, 0x5678), slotOf(b, 0));
    EXPECT_EQ(b.bytes[14], 0xF0);
    // Checksum 0 of a fresh bucket matches slot 0 directly.
    Bucket fresh{};
    EXPECT_EQ(BucketHashTable::find(fresh, 0), slotOf(fresh, 0));
    EXPECT_EQ(fresh.bytes[14], 0);
}

TEST(BucketHashTable, ReplacesTheLowestPriorityOutsideTheTwoMostRecent) {
    struct Case {
        const char* what;
        uint8_t recency;
        int priorities[7];
        int victim;
    };
    const Case cases[] = {
        {"0xF2 protects slot 2 only", 0xF2, {5, 3, 0, 3, 9, 7, 4}, 1},
        {"0x32 protects slots 2 and 3", 0x32, {5, 4, 0, 1, 9, 7, 4}, 1},
        {"tie goes to the lowest slot", 0x10, {0, 0, 6, 6, 2, 2, 2}, 4},
        {"priority 255 can still be replaced", 0x01, {255, 255, 255, 255, 255, 255, 255}, 2},
        {"last slot when it is the smallest", 0x54, {9, 9, 9, 9, 0, 0, 1}, 6},
    };
    for (const Case& c : cases) {
        Bucket b = filledBucket(c.recency, c.priorities);
        uint8_t* slot = BucketHashTable::find(b, 7);
        EXPECT_EQ(slot, slotOf(b, c.victim)) << c.what;
        EXPECT_EQ(checksumOf(b, c.victim), 7) << c.what;
        EXPECT_EQ(b.bytes[14], 0xF0 | c.victim) << c.what;
        for (int k = 0; k < 7; ++k) EXPECT_EQ(slot[k], 0) << c.what;
        for (int j = 0; j < 7; ++j) {
            if (j != c.victim) {
                EXPECT_EQ(checksumOf(b, j), 100 + j) << c.what;
            }
        }
    }
}

// The vector forms of the victim choice against the scalar one: random priorities with runs of
// ties and the extremes, under every recency a bucket can hold (the slot before the last may be
// "none", or the last one itself).
TEST(BucketHashTable, VectorVictimsMatchScalarVictim) {
    std::mt19937 rng(1222);
    for (int round = 0; round < 20000; ++round) {
        int priorities[7];
        const int spread = round % 3 == 0 ? 2 : 256;
        for (int& p : priorities) p = static_cast<int>(rng() % spread) * (round % 5 == 0 ? 255 : 1);
        const int last = static_cast<int>(rng() % 7);
        const int before = rng() % 4 == 0 ? 15 : static_cast<int>(rng() % 7);
        const Bucket b = filledBucket(static_cast<uint8_t>(before << 4 | last), priorities);
        [[maybe_unused]] const int expected = BucketHashTable::victimScalar(b.bytes);
#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
        ASSERT_EQ(BucketHashTable::victimSse2(b.bytes), expected) << "round " << round;
#endif
#ifdef LUMOX_HAVE_X86_KERNELS
        if (kernelFormAvailable(MixerKernel::Avx2)) {
            ASSERT_EQ(bucketVictimAvx2(b.bytes), expected) << "round " << round;
        }
        if (kernelFormAvailable(MixerKernel::Avx512)) {
            ASSERT_EQ(bucketVictimAvx512(b.bytes), expected) << "round " << round;
        }
#endif
    }
}

// Every form's search finds the slot the scalar one finds and leaves the same bytes: hits on the
// last slot and elsewhere, checksums held twice (the lower slot wins), and misses.
TEST(BucketHashTable, EveryFormFindsTheScalarFormsSlot) {
    using Find = uint8_t* (*)(Bucket&, uint16_t);
    std::vector<Find> forms;
#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
    forms.push_back(&BucketHashTable::find<Sse2BucketProbe>);
#endif
#ifdef LUMOX_HAVE_X86_KERNELS
    if (kernelFormAvailable(MixerKernel::Avx512)) forms.push_back(&findInBucketAvx512);
#endif
    std::mt19937 rng(20261226);
    for (int round = 0; round < 20000; ++round) {
        Bucket b{};
        // Checksums from a small set, so that repeats and hits are common.
        for (int j = 0; j < 7; ++j) {
            const auto c = static_cast<uint16_t>(rng() % 9);
            std::memcpy(b.bytes + 2 * j, &c, 2);
        }
        for (int k = 15; k < 64; ++k) b.bytes[k] = static_cast<uint8_t>(rng());
        b.bytes[14] = static_cast<uint8_t>((rng() % 4 == 0 ? 15 : rng() % 7) << 4 | rng() % 7);
        const auto checksum = static_cast<uint16_t>(rng() % 12);
        Bucket expected = b;
        const uint8_t* slot = BucketHashTable::find<ScalarBucketProbe>(expected, checksum);
        for (Find find : forms) {
            Bucket actual = b;
            ASSERT_EQ(find(actual, checksum) - actual.bytes, slot - expected.bytes)
                << "round " << round;
            ASSERT_EQ(std::memcmp(actual.bytes, expected.bytes, 64), 0) << "round " << round;
        }
    }
}

TEST(BucketHashTable, HitsKeepTheirSlotAndUpdateRecency) {
    struct Case {
        const char* what;
        uint8_t recency;
        uint16_t checksum;
        int slot;
        uint8_t recencyAfter;
    };
    const Case cases[] = {
        {"hit on the last slot leaves recency", 0x34, 104, 4, 0x34},
        {"hit elsewhere shifts the last slot up", 0x34, 106, 6, 0x46},
        {"hit on the slot before the last", 0x34, 103, 3, 0x43},
        {"hit after a replacement", 0xF2, 100, 0, 0x20},
    };
    const int priorities[7] = {1, 1, 1, 1, 1, 1, 1};
    for (const Case& c : cases) {
        Bucket b = filledBucket(c.recency, priorities);
        const Bucket before = b;
        EXPECT_EQ(BucketHashTable::find(b, c.checksum), slotOf(b, c.slot)) << c.what;
        EXPECT_EQ(b.bytes[14], c.recencyAfter) << c.what;
        EXPECT_EQ(std::memcmp(b.bytes + 15, before.bytes + 15, 49), 0) << c.what;
    }
}

TEST(BucketHashTable, CreateAlignsAndTalliesOneExtraLine) {
    MemoryTally tally;
    BucketHashTable table;
    table.create(tally, 1024);
    EXPECT_EQ(table.mask(), 1023u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&table.bucket(0)) % 64, 0u);
    EXPECT_EQ(tally.current, 1025 * 64);
    EXPECT_EQ(table.bucket(1023).bytes[63], 0);
}

}  // namespace
}  // namespace lumox
