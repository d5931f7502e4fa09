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
#include "model/primitives/StateCheck.h"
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

    ContextStateTable() = default;
    ~ContextStateTable();
    // The contexts refer into the table's own storage and spare byte.
    ContextStateTable(const ContextStateTable&) = delete;
    ContextStateTable& operator=(const ContextStateTable&) = delete;

    // Called contextCount times at bit position 0, before mix().
    void setContext(uint32_t x);
    // setContext(x[k]) for k = 0 .. n - 1, in one loop.
    void setContexts(const uint32_t* x, int n);
    // Asks the cache for the bucket that setContext(x) as context i will look in first; a hint
    // that changes nothing, for a caller that can guess x a bit ahead.
    void prefetchContext(int i, uint32_t x) const {
        const Record& r = records[i];
        __builtin_prefetch(&bucketFor(r, contextHashFor(x, r.number) + 1));
    }

    // Once per bit: updates the states with `bit` (just coded), selects the slots for the bit
    // at `bitPosition` (0..7) of `partialByte` (1..255), adds the inputs and returns how many
    // contexts have a non-zero state for that bit. lastByte is the byte completed last.
    int mix(NeuralMixer& mixer, int bit, int partialByte, int bitPosition, int lastByte);

    int contextsSetCount() const { return contextsSet; }

    // The buckets, the per-context slots, hashes and checksums, and the estimators.
    void visitState(StateVisitor& v);
    // The contexts set, every context's references (each to its own segment's slots, or the
    // spare state), the estimators' states and the buckets' recency bytes.
    void checkState(StateCheck& check) const;

    // Read-only views for tests and diagnostics: the 7-byte slot chosen last for context i, its
    // run bytes (count, byte), and the state that will learn the next bit (null when none).
    const uint8_t* byteSlotOf(int i) const { return records[i].slot; }
    const uint8_t* runSlotOf(int i) const { return records[i].run; }
    const uint8_t* currentStateOf(int i) const {
        return records[i].current == &spareState ? nullptr : records[i].current;
    }
    uint32_t contextHashOf(int i) const { return records[i].hash; }
    uint16_t checksumOf(int i) const { return records[i].checksum; }
    BucketHashTable& hashTable() { return table; }

private:
    static uint32_t contextHashFor(uint32_t x, uint32_t i) {
        const uint32_t h = x * 123456791u + i;
        return ((h >> 16) | (h << 16)) * 987654323u + i;
    }

    // What the walk keeps per context, in one record so that one pointer reaches it all: the
    // slot references, the hash and checksum of this byte, the buckets of the context's segment
    // (fixed at creation: the first one and the mask of its bucket numbers, and the context's
    // number within the segment), and its estimator.
    struct Record {
        uint8_t* current;  // the state that learns the next bit, or spareState when none
        uint8_t* slot;     // the 7-byte slot found last (bit positions 0, 2 and 5)
        uint8_t* run;      // the run bytes (count, byte) of the byte slot
        Bucket* firstBucket;
        uint32_t hash;
        uint32_t bucketMask;
        uint16_t checksum;
        uint16_t number;
        StateEstimator estimator;
    };
    Bucket& bucketFor(const Record& r, uint32_t h) const { return r.firstBucket[h & r.bucketMask]; }

    // How the state for the next bit is reached: by a bucket look-up at bit positions 0 (with
    // the run and deferred storage) and 2, 5, or inside the slot found last.
    enum class Step { byteSlot, nibbleSlot, secondBit, thirdBit };

    // Pass 1 of mix(), in ContextStateTableWalk.h: one form per bit position, so that its
    // choices are constants in the loop, and per bucket search (Probe, see BucketHashTable).
    template <int bitPosition, class Probe>
    void walkContexts(int bit, int partialByte, int lastByte);
    template <class Probe>
    void walk(int bit, int partialByte, int bitPosition, int lastByte);
    // The slot for the record's checksum in the bucket that hash value h selects.
    template <class Probe>
    uint8_t* slotFor(Record& r, uint32_t h) {
        return BucketHashTable::find<Probe>(bucketFor(r, h), r.checksum);
    }
    template <class Probe>
    void storeDeferred(Record& r, uint8_t* byteSlotBytes);
    // The walk of each kernel form, chosen once at creation.
    using WalkFn = void (*)(ContextStateTable& table, int bit, int partialByte, int bitPosition,
                            int lastByte);
    static WalkFn walkFor(MixerKernel kernel);
    static void walkScalar(ContextStateTable& table, int bit, int partialByte, int bitPosition,
                           int lastByte);
    static void walkSse2(ContextStateTable& table, int bit, int partialByte, int bitPosition,
                         int lastByte);
    static void walkAvx2(ContextStateTable& table, int bit, int partialByte, int bitPosition,
                         int lastByte);
    static void walkAvx512(ContextStateTable& table, int bit, int partialByte, int bitPosition,
                           int lastByte);
    // A reference as a saved byte offset into the storage, and back: bytesAfter is how many
    // bytes from it on must lie inside (1 for a state, which may also be the spare byte). An
    // offset outside the storage gives null, which checkState refuses.
    uint32_t offsetOf(const uint8_t* p) const;
    uint8_t* referenceAt(uint32_t offset, uint32_t bytesAfter);
    // The byte of its bucket that `p` is, when it lies in a bucket of the record's segment;
    // otherwise -1.
    static int byteInSegment(const Record& r, const uint8_t* p);

    int contextCount = 0;
    int tagBits = 3;
    // The records are charged to the tally as four 32-bit entries per context, whatever their
    // size here, so that the reported peak does not depend on how they are kept.
    MemoryTally* recordTally = nullptr;
    int contextsSet = 0;
    // The "state" of a context that has none for this bit: it reads as 0, and the walk clears
    // it again after advancing it, so it never holds anything between two contexts.
    uint8_t spareState = 0;
    BucketHashTable table;
    uint8_t* storage = nullptr;
    uint64_t storageBytes = 0;
    RandomTable* random = nullptr;
    std::vector<Record> records;
    // Scratch between the two passes of one mix(), rewritten every bit: not model state.
    ContextValues values{};
    FormContextInputsFn formInputs = formContextInputsScalar;
    WalkFn walkForm = walkScalar;
};

}  // namespace lumox
