// Per-bit walk over the contexts of one byte: advance the state that saw the last bit, pick the
// state for the next one (hashing only at bit positions 0, 2 and 5), add the inputs.
#include "model/primitives/ContextStateTable.h"

#include <array>
#include <cassert>

#include "model/primitives/BitHistoryTable.h"
#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

constexpr int firstSlotByte = 15;  // byte 0 of slot 0 of a bucket
constexpr int runCountByte = 3;    // of a byte slot: run count, then run byte

void prefetchBucket(const Bucket& bucket) { __builtin_prefetch(&bucket); }

// The strength of a run input by run count: about 16 * log2(count + 1), times 8 while the byte
// has only repeated (even counts) and times 4 once it changed (odd counts). scaledLog2Table is
// constant-initialised, so it is filled before this is built.
const std::array<int16_t, 256> runStrengths = [] {
    std::array<int16_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<int16_t>(scaledLog2Table[c + 1] << ((c & 1) ? 2 : 3));
    }
    return t;
}();

// Whether a state has seen no zeros (bit 8) and no ones (bit 9), as pass 2 reads them.
const std::array<int16_t, 256> stateShapes = [] {
    std::array<int16_t, 256> t{};
    for (int s = 0; s < 256; ++s) {
        t[s] = static_cast<int16_t>((BitHistoryTable::zeros(s) == 0 ? stateNoZeros : 0) |
                                    (BitHistoryTable::ones(s) == 0 ? stateNoOnes : 0));
    }
    return t;
}();

// The state after a 0 (row 0) and after a 1 (row 1), so that the walk picks its row once per
// bit and advances each state with one look-up.
const std::array<std::array<uint8_t, 256>, 2> nextStates = [] {
    std::array<std::array<uint8_t, 256>, 2> t{};
    for (int s = 0; s < 256; ++s) {
        t[0][s] = BitHistoryTable::states[s].next0;
        t[1][s] = BitHistoryTable::states[s].next1;
    }
    return t;
}();

}  // namespace

void ContextStateTable::create(MemoryTally& tally, uint64_t sizeBytes, int count, int tags,
                               RandomTable& randomTable, MixerKernel kernel) {
    const Segment one{sizeBytes, count};
    createSegments(tally, &one, 1, tags, randomTable, kernel);
}

void ContextStateTable::createSegments(MemoryTally& tally, const Segment* segments,
                                       int segmentCount, int tags, RandomTable& randomTable,
                                       MixerKernel kernel) {
    formInputs = contextInputKernel(kernel);
    tagBits = tags;
    contextsSet = 0;
    random = &randomTable;
    contextCount = 0;
    // One spare bucket after each segment but the last: the storage costs what separate tables'
    // storage would, each with its 64 bytes of alignment, and segments never share a line.
    uint64_t buckets = 0;
    for (int k = 0; k < segmentCount; ++k) {
        const Segment& segment = segments[k];
        assert(segment.sizeBytes >= 64 && (segment.sizeBytes & (segment.sizeBytes - 1)) == 0);
        buckets += segment.sizeBytes / 64 + (k + 1 < segmentCount ? 1 : 0);
        contextCount += segment.contextCount;
    }
    assert(contextCount <= ContextValues::capacity);
    assert(buckets <= 0xFFFFFFFFu / 64 + 1);
    table.create(tally, static_cast<uint32_t>(buckets));
    storage = table.bucket(0).bytes;
    const std::size_t n = static_cast<std::size_t>(contextCount);
    currentSlotByte.create(tally, n);
    byteSlot.create(tally, n);
    runSlot.create(tally, n);
    contextHash.create(tally, n);
    checksums.assign(n, 0);
    estimators.assign(n, StateEstimator());
    bucketOffsets.assign(n, 0);
    bucketMasks.assign(n, 0);
    contextNumbers.assign(n, 0);
    // Every context starts out referring to slot 0 of its segment's bucket 0, so the first mix
    // after the first contexts are set advances that one state byte and updates that one run
    // once per context.
    std::size_t i = 0;
    uint32_t first = 0;
    for (int k = 0; k < segmentCount; ++k) {
        const auto bucketsInSegment = static_cast<uint32_t>(segments[k].sizeBytes / 64);
        for (int j = 0; j < segments[k].contextCount; ++j, ++i) {
            bucketOffsets[i] = first;
            bucketMasks[i] = bucketsInSegment - 1;
            contextNumbers[i] = static_cast<uint32_t>(j);
            const uint32_t slot0 = first * 64 + firstSlotByte;
            currentSlotByte[i] = slot0;
            byteSlot[i] = slot0;
            runSlot[i] = slot0 + runCountByte;
        }
        first += bucketsInSegment + 1;
    }
}

void ContextStateTable::visitState(StateVisitor& v) {
    // The size, tag bits, storage, random table, segments and input kernel are fixed at
    // creation; the values passed between the two passes of a mix() are rewritten every bit.
    static_assert(sizeof(void*) != 8 || sizeof(ContextStateTable) == 928,
                  "ContextStateTable changed: walk its new member here, then update the size");
    v.value(contextsSet);
    table.visitState(v);
    v.array(currentSlotByte);
    v.array(byteSlot);
    v.array(runSlot);
    v.array(contextHash);
    v.elements(checksums.data(), checksums.size());
    v.elements(estimators.data(), estimators.size());
}

void ContextStateTable::setContext(uint32_t x) {
    assert(contextsSet < contextCount);
    const uint32_t i = static_cast<uint32_t>(contextsSet);
    // The hash and checksum take the context's number within its segment.
    const uint32_t number = contextNumbers[i];
    const uint32_t h = contextHashFor(x, number);
    contextHash[i] = h;
    // With tag bits, the low bits of the checksum carry the context number (and for i >= 8 it
    // flips bits above them too): the same hash set as two context numbers never shares a slot.
    uint32_t c = h >> 16;
    if (tagBits > 0) c = ((c >> tagBits) << tagBits) + number;
    checksums[i] = static_cast<uint16_t>(c);
    contextsSet = static_cast<int>(i) + 1;
    // The bucket of bit position 0 (partial byte 1) is known now, well before mix() needs it.
    prefetchBucket(bucketFor(i, h + 1));
}

uint8_t* ContextStateTable::slotFor(int i, int partialByte) {
    return BucketHashTable::find(bucketFor(i, contextHash[i] + static_cast<uint32_t>(partialByte)),
                                 checksums[i]);
}

// A context seen for the second time enters the last six bits of the byte that followed it the
// first time, as seen once (states 1 and 2), into its two nibble slots.
void ContextStateTable::storeDeferred(int i, uint8_t* byteSlotBytes) {
    const uint32_t v = byteSlotBytes[4] + 256u;
    const uint32_t h = contextHash[i];
    uint8_t* s1 = BucketHashTable::find(bucketFor(i, h + (v >> 6)), checksums[i]);
    const uint32_t bit5 = (v >> 5) & 1;
    s1[0] = static_cast<uint8_t>(1 + bit5);
    s1[1 + bit5] = static_cast<uint8_t>(1 + ((v >> 4) & 1));
    s1[3 + ((v >> 4) & 3)] = static_cast<uint8_t>(1 + ((v >> 3) & 1));
    uint8_t* s2 = BucketHashTable::find(bucketFor(i, h + (v >> 3)), checksums[i]);
    const uint32_t bit2 = (v >> 2) & 1;
    s2[0] = static_cast<uint8_t>(1 + bit2);
    s2[1 + bit2] = static_cast<uint8_t>(1 + ((v >> 1) & 1));
    s2[3 + ((v >> 1) & 3)] = static_cast<uint8_t>(1 + (v & 1));
    byteSlotBytes[6] = 0;
}

// Counts stay even while the byte that follows the context repeats (2, 4, .. 254) and odd after
// it changed once (1, 3, .. 255), so the parity tells the two kinds of run apart.
void ContextStateTable::updateRun(int i, int lastByte) {
    uint8_t* run = storage + runSlot[i];
    if (run[0] == 0) {
        run[0] = 2;
        run[1] = static_cast<uint8_t>(lastByte);
    } else if (run[1] != lastByte) {
        run[0] = 1;
        run[1] = static_cast<uint8_t>(lastByte);
    } else if (run[0] < 254) {
        run[0] = static_cast<uint8_t>(run[0] + 2);
    }
}

template <int bitPosition>
int ContextStateTable::walkContexts(int bit, int partialByte, int lastByte) {
    constexpr Step step = bitPosition == 0                       ? Step::byteSlot
                          : bitPosition == 2 || bitPosition == 5 ? Step::nibbleSlot
                          : bitPosition == 1 || bitPosition == 3 || bitPosition == 6
                              ? Step::secondBit
                              : Step::thirdBit;
    const int count = contextsSet;
    // Locals, so that the byte stores into the buckets (which may alias anything as far as the
    // compiler knows) do not force the pointers to be reloaded.
    uint8_t* const base = storage;
    uint32_t* const current = currentSlotByte.data();
    uint32_t* const byteSlots = byteSlot.data();
    uint32_t* const runSlots = runSlot.data();
    StateEstimator* const estimator = estimators.data();
    RandomTable& randomTable = *random;
    const uint8_t* const nextAfterBit = nextStates[bit].data();
    // One bit before a nibble slot is looked up, its bucket is one of two; fetch both.
    constexpr bool prefetchNibble = bitPosition == 1 || bitPosition == 4;
    int known = 0;
    // The contexts are walked strictly in order, each finished before the next: two contexts
    // can share a slot (or have one replaced under them), and the random damping consumes
    // words in this order.
    for (int i = 0; i < count; ++i) {
        uint32_t slotByte = current[i];
        if (slotByte != noState) {
            base[slotByte] = static_cast<uint8_t>(
                BitHistoryTable::damped(nextAfterBit[base[slotByte]], randomTable));
        }
        if constexpr (step == Step::byteSlot || step == Step::nibbleSlot) {
            if (step == Step::nibbleSlot && base[runSlots[i]] == 0) {
                slotByte = noState;  // the context was new at this byte
            } else {
                uint8_t* slot = slotFor(i, partialByte);
                slotByte = static_cast<uint32_t>(slot - base);
                byteSlots[i] = slotByte;
                if constexpr (step == Step::byteSlot) {
                    if (slot[runCountByte] == 2) storeDeferred(i, slot);
                    updateRun(i, lastByte);
                    runSlots[i] = slotByte + runCountByte;
                }
            }
        } else {
            if (bitPosition != 1 && base[runSlots[i]] == 0) {
                slotByte = noState;
            } else if constexpr (step == Step::secondBit) {
                slotByte = byteSlots[i] + 1 + (partialByte & 1);
            } else {
                slotByte = byteSlots[i] + 3 + (partialByte & 3);
            }
            if constexpr (prefetchNibble) {
                if (base[runSlots[i]] != 0) {
                    const uint32_t next = contextHash[i] + 2 * static_cast<uint32_t>(partialByte);
                    prefetchBucket(bucketFor(i, next));
                    prefetchBucket(bucketFor(i, next + 1));
                }
            }
        }
        current[i] = slotByte;

        // Gathered now, before the next context can replace or change this one's bytes.
        const uint8_t* run = base + runSlots[i];
        const int state = slotByte == noState ? 0 : base[slotByte];
        const int q = estimator[i].predict(bit, state);
        values.strength[i] = runStrengths[run[0]];
        values.runByteShape[i] = static_cast<int16_t>(run[1] | stateShapes[state]);
        values.probability[i] = static_cast<int16_t>(q);
        values.stretched[i] = static_cast<int16_t>(logit(q) >> 2);
        known += state > 0;
    }
    return known;
}

int ContextStateTable::walk(int bit, int partialByte, int bitPosition, int lastByte) {
    switch (bitPosition) {
        case 0:
            return walkContexts<0>(bit, partialByte, lastByte);
        case 1:
            return walkContexts<1>(bit, partialByte, lastByte);
        case 2:
            return walkContexts<2>(bit, partialByte, lastByte);
        case 3:
            return walkContexts<3>(bit, partialByte, lastByte);
        case 4:
            return walkContexts<4>(bit, partialByte, lastByte);
        case 5:
            return walkContexts<5>(bit, partialByte, lastByte);
        case 6:
            return walkContexts<6>(bit, partialByte, lastByte);
        default:
            return walkContexts<7>(bit, partialByte, lastByte);
    }
}

// Pass 1 walks the contexts one by one (scalar: their slots and the random damping are
// order-dependent); pass 2 forms the inputs of all of them at once from what pass 1 gathered.
int ContextStateTable::mix(NeuralMixer& mixer, int bit, int partialByte, int bitPosition,
                           int lastByte) {
    const int known = walk(bit, partialByte, bitPosition, lastByte);
    const int count = contextsSet;
    const int perContext = tagBits > 0 ? 6 : 5;
    const bool oddStart = (mixer.addedInputs() & 1) != 0;
    formInputs(values, count, bitPosition, partialByte, perContext, oddStart,
               mixer.appendInputs(count * perContext));
    if (bitPosition == 7) contextsSet = 0;
    return known;
}

}  // namespace lumox
