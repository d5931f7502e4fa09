// Hashed context store: bit histories, runs and six (or five) mixer inputs per context per bit.
#pragma once

#include <cstdint>
#include <vector>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/BucketHashTable.h"
#include "model/primitives/ContextInputKernels.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/NeuralMixer.h"
#include "model/primitives/RandomTable.h"
#include "model/primitives/StateEstimator.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

class ContextStateTable {
public:
    // sizeBytes: a power of two, at least 64 (64-bit: the largest table is 2^31 bytes).
    // tagBits: 3 for the ordinary tables (6 inputs per context), 0 for the small short-memory
    // ones (5 inputs). The random table drives the damping of high states. At most
    // ContextValues::capacity contexts; kernel: the vector form of the input step.
    void create(MemoryTally& tally, uint64_t sizeBytes, int contextCount, int tagBits,
                RandomTable& random, MixerKernel kernel = bestMixerKernel());

    // Several small tables walked as one: each segment is a table of its own (its own buckets,
    // its contexts numbered from 0 for their hashes and checksums, the same contents as a
    // separate table would hold), but one walk per bit covers the contexts of all of them, in
    // segment order, and their inputs are added as one block.
    struct Segment {
        uint64_t sizeBytes;  // a power of two, at least 64
        int contextCount;
    };
    void createSegments(MemoryTally& tally, const Segment* segments, int segmentCount, int tagBits,
                        RandomTable& random, MixerKernel kernel = bestMixerKernel());

    // Called contextCount times at bit position 0, before mix().
    void setContext(uint32_t x);
    // Asks the cache for the bucket that setContext(x) as context i will look in first; a hint
    // that changes nothing, for a caller that can guess x a bit ahead.
    void prefetchContext(int i, uint32_t x) const {
        __builtin_prefetch(&table.bucketAt(
            bucketOffsets[i] + ((contextHashFor(x, contextNumbers[i]) + 1) & bucketMasks[i])));
    }

    // Once per bit: updates the states with `bit` (just coded), selects the slots for the bit
    // at `bitPosition` (0..7) of `partialByte` (1..255), adds the inputs and returns how many
    // contexts have a non-zero state for that bit. lastByte is the byte completed last.
    int mix(NeuralMixer& mixer, int bit, int partialByte, int bitPosition, int lastByte);

    int contextsSetCount() const { return contextsSet; }

    // The buckets, the per-context slots, hashes and checksums, and the estimators.
    void visitState(StateVisitor& v);

    // Read-only views for tests and diagnostics: the 7-byte slot chosen last for context i, its
    // run bytes (count, byte), and the state that will learn the next bit (null when none).
    const uint8_t* byteSlotOf(int i) const { return storage + byteSlot[i]; }
    const uint8_t* runSlotOf(int i) const { return storage + runSlot[i]; }
    const uint8_t* currentStateOf(int i) const {
        return currentSlotByte[i] == noState ? nullptr : storage + currentSlotByte[i];
    }
    uint32_t contextHashOf(int i) const { return contextHash[i]; }
    uint16_t checksumOf(int i) const { return checksums[i]; }
    BucketHashTable& hashTable() { return table; }

private:
    static uint32_t contextHashFor(uint32_t x, uint32_t i) {
        const uint32_t h = x * 123456791u + i;
        return ((h >> 16) | (h << 16)) * 987654323u + i;
    }

    // The slot references are byte offsets into the bucket storage (at most 2^31 + 64 bytes).
    static constexpr uint32_t noState = 0xFFFFFFFF;

    // How the state for the next bit is reached: by a bucket look-up at bit positions 0 (with
    // the run and deferred storage) and 2, 5, or inside the slot found last.
    enum class Step { byteSlot, nibbleSlot, secondBit, thirdBit };

    // Pass 1 of mix(): one form per bit position, so that its choices are constants in the
    // loop. Returns the known count.
    template <int bitPosition>
    int walkContexts(int bit, int partialByte, int lastByte);
    int walk(int bit, int partialByte, int bitPosition, int lastByte);
    // The bucket of context i's segment that hash value h selects.
    Bucket& bucketFor(int i, uint32_t h) {
        return table.bucket(bucketOffsets[i] + (h & bucketMasks[i]));
    }
    uint8_t* slotFor(int i, int partialByte);
    void storeDeferred(int i, uint8_t* byteSlotBytes);
    void updateRun(int i, int lastByte);

    int contextCount = 0;
    int tagBits = 3;
    int contextsSet = 0;
    BucketHashTable table;
    uint8_t* storage = nullptr;
    RandomTable* random = nullptr;
    AlignedArray<uint32_t> currentSlotByte;
    AlignedArray<uint32_t> byteSlot;
    AlignedArray<uint32_t> runSlot;
    AlignedArray<uint32_t> contextHash;
    // Derived from contextHash at setContext, so the per-bit path does not recompute it. Not
    // counted in the memory tally, like the estimators.
    std::vector<uint16_t> checksums;
    std::vector<StateEstimator> estimators;
    // Per context, fixed at creation (not model state): the first bucket and the bucket mask of
    // its segment, and its number within the segment.
    std::vector<uint32_t> bucketOffsets;
    std::vector<uint32_t> bucketMasks;
    std::vector<uint32_t> contextNumbers;
    // Scratch between the two passes of one mix(), rewritten every bit: not model state.
    ContextValues values{};
    FormContextInputsFn formInputs = formContextInputsScalar;
};

}  // namespace lumox
