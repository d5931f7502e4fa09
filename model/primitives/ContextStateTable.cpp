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
constexpr int slotBytes = 7;
constexpr int runCountByte = 3;  // of a byte slot: run count, then run byte
// The per-context records count in the tally as four 32-bit entries each.
constexpr int64_t talliedBytesPerContext = 16;
// A saved slot reference that refers to no state.
constexpr uint32_t noState = 0xFFFFFFFF;

void prefetchBucket(const Bucket& bucket) { __builtin_prefetch(&bucket); }

// The constant tables of the walk, in one object so that one register reaches them all.
struct WalkTables {
    // The state after a 0 (row 0) and after a 1 (row 1): the walk picks its row once per bit.
    uint8_t nextStates[2][256];
    // The strength of a run input by run count: about 16 * log2(count + 1), times 8 while the
    // byte has only repeated (even counts) and times 4 once it changed (odd counts).
    int16_t runStrengths[256];
    // Whether a state has seen no zeros, no ones, or nothing at all, as pass 2 reads them.
    int16_t stateShapes[256];
    // logit(q) >> 2 for the estimators' 12-bit probabilities.
    int16_t stretched[4096];
};

// scaledLog2Table and logitTable are constant-initialised, so they are filled before this is
// built.
const WalkTables walkTables = [] {
    WalkTables t{};
    for (int s = 0; s < 256; ++s) {
        t.nextStates[0][s] = BitHistoryTable::states[s].next0;
        t.nextStates[1][s] = BitHistoryTable::states[s].next1;
        t.runStrengths[s] = static_cast<int16_t>(scaledLog2Table[s + 1] << ((s & 1) ? 2 : 3));
        t.stateShapes[s] = static_cast<int16_t>(
            (BitHistoryTable::zeros(s) == 0 ? stateNoZeros : 0) |
            (BitHistoryTable::ones(s) == 0 ? stateNoOnes : 0) | (s == 0 ? stateEmpty : 0));
    }
    for (int q = 0; q < 4096; ++q) t.stretched[q] = static_cast<int16_t>(logit(q) >> 2);
    return t;
}();

// Counts stay even while the byte that follows the context repeats (2, 4, .. 254) and odd after
// it changed once (1, 3, .. 255), so the parity tells the two kinds of run apart.
void updateRun(uint8_t* run, int lastByte) {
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

}  // namespace

ContextStateTable::~ContextStateTable() {
    if (recordTally != nullptr) recordTally->add(-talliedBytesPerContext * contextCount);
}

void ContextStateTable::create(MemoryTally& tally, uint64_t sizeBytes, int count, int tags,
                               RandomTable& randomTable, MixerKernel kernel) {
    const Segment one{sizeBytes, count};
    createSegments(tally, &one, 1, tags, randomTable, kernel);
}

void ContextStateTable::createSegments(MemoryTally& tally, const Segment* segments,
                                       int segmentCount, int tags, RandomTable& randomTable,
                                       MixerKernel kernel) {
    if (recordTally != nullptr) recordTally->add(-talliedBytesPerContext * contextCount);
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
    storageBytes = buckets * 64;
    recordTally = &tally;
    tally.add(talliedBytesPerContext * contextCount);
    const std::size_t n = static_cast<std::size_t>(contextCount);
    records.assign(n, Record{});
    // Every context starts out referring to slot 0 of its segment's bucket 0, so the first mix
    // after the first contexts are set advances that one state byte and updates that one run
    // once per context.
    std::size_t i = 0;
    uint32_t first = 0;
    for (int k = 0; k < segmentCount; ++k) {
        const auto bucketsInSegment = static_cast<uint32_t>(segments[k].sizeBytes / 64);
        for (int j = 0; j < segments[k].contextCount; ++j, ++i) {
            Record& r = records[i];
            uint8_t* slot0 = table.bucket(first).bytes + firstSlotByte;
            r.current = slot0;
            r.slot = slot0;
            r.run = slot0 + runCountByte;
            r.firstBucket = &table.bucket(first);
            r.bucketMask = bucketsInSegment - 1;
            r.number = static_cast<uint16_t>(j);
        }
        first += bucketsInSegment + 1;
    }
}

uint32_t ContextStateTable::offsetOf(const uint8_t* p) const {
    return p == &spareState ? noState : static_cast<uint32_t>(p - storage);
}

uint8_t* ContextStateTable::referenceAt(uint32_t offset, uint32_t bytesAfter) {
    // A saved offset out of range (never written by a save of this table) refers to nothing,
    // or for the slots to slot 0 of bucket 0, rather than outside the storage.
    if (offset == noState || uint64_t{offset} + bytesAfter > storageBytes) {
        return bytesAfter == 1 ? &spareState : storage + firstSlotByte;
    }
    return storage + offset;
}

void ContextStateTable::visitState(StateVisitor& v) {
    // The size, tag bits, storage, random table, segments and input kernel are fixed at
    // creation; the values passed between the two passes of a mix() are rewritten every bit.
    static_assert(sizeof(void*) != 8 || sizeof(ContextStateTable) == 672,
                  "ContextStateTable changed: walk its new member here, then update the size");
    v.value(contextsSet);
    table.visitState(v);
    // The references as byte offsets into the storage, in four arrays: current states, slots,
    // runs, then the hashes; then the checksums.
    const std::size_t n = records.size();
    std::vector<uint32_t> refs(4 * n);
    std::vector<uint16_t> checksums(n);
    for (std::size_t i = 0; i < n; ++i) {
        refs[i] = offsetOf(records[i].current);
        refs[n + i] = offsetOf(records[i].slot);
        refs[2 * n + i] = offsetOf(records[i].run);
        refs[3 * n + i] = records[i].hash;
        checksums[i] = records[i].checksum;
    }
    v.fields(refs.data(), refs.size() * sizeof(uint32_t));
    v.fields(checksums.data(), checksums.size() * sizeof(uint16_t));
    for (std::size_t i = 0; i < n; ++i) {
        records[i].current = referenceAt(refs[i], 1);
        records[i].slot = referenceAt(refs[n + i], slotBytes);
        records[i].run = referenceAt(refs[2 * n + i], 2);
        records[i].hash = refs[3 * n + i];
        records[i].checksum = checksums[i];
    }
    for (Record& r : records) v.value(r.estimator);
}

void ContextStateTable::setContext(uint32_t x) {
    assert(contextsSet < contextCount);
    const int i = contextsSet;
    Record& r = records[i];
    // The hash and checksum take the context's number within its segment.
    const uint32_t number = r.number;
    const uint32_t h = contextHashFor(x, number);
    r.hash = h;
    // With tag bits, the low bits of the checksum carry the context number (and for i >= 8 it
    // flips bits above them too): the same hash set as two context numbers never shares a slot.
    uint32_t c = h >> 16;
    if (tagBits > 0) c = ((c >> tagBits) << tagBits) + number;
    r.checksum = static_cast<uint16_t>(c);
    contextsSet = i + 1;
    // The bucket of bit position 0 (partial byte 1) is known now, well before mix() needs it.
    prefetchBucket(bucketFor(r, h + 1));
}

void ContextStateTable::setContexts(const uint32_t* x, int n) {
    assert(contextsSet + n <= contextCount);
    const int first = contextsSet;
    Record* const r = records.data() + first;
    // The checksum rule as a mask: with tag bits the low bits give way to the context number.
    const uint32_t kept = tagBits > 0 ? ~((1u << tagBits) - 1) : ~0u;
    const uint32_t tagged = tagBits > 0 ? ~0u : 0;
    for (int k = 0; k < n; ++k) {
        const uint32_t number = r[k].number;
        const uint32_t h = contextHashFor(x[k], number);
        r[k].hash = h;
        r[k].checksum = static_cast<uint16_t>(((h >> 16) & kept) + (number & tagged));
        prefetchBucket(bucketFor(r[k], h + 1));
    }
    contextsSet = first + n;
}

// A context seen for the second time enters the last six bits of the byte that followed it the
// first time, as seen once (states 1 and 2), into its two nibble slots.
void ContextStateTable::storeDeferred(Record& r, uint8_t* byteSlotBytes) {
    const uint32_t v = byteSlotBytes[4] + 256u;
    const uint32_t h = r.hash;
    uint8_t* s1 = slotFor(r, h + (v >> 6));
    const uint32_t bit5 = (v >> 5) & 1;
    s1[0] = static_cast<uint8_t>(1 + bit5);
    s1[1 + bit5] = static_cast<uint8_t>(1 + ((v >> 4) & 1));
    s1[3 + ((v >> 4) & 3)] = static_cast<uint8_t>(1 + ((v >> 3) & 1));
    uint8_t* s2 = slotFor(r, h + (v >> 3));
    const uint32_t bit2 = (v >> 2) & 1;
    s2[0] = static_cast<uint8_t>(1 + bit2);
    s2[1 + bit2] = static_cast<uint8_t>(1 + ((v >> 1) & 1));
    s2[3 + ((v >> 1) & 3)] = static_cast<uint8_t>(1 + (v & 1));
    byteSlotBytes[6] = 0;
}

template <int bitPosition>
void ContextStateTable::walkContexts(int bit, int partialByte, int lastByte) {
    constexpr Step step = bitPosition == 0                       ? Step::byteSlot
                          : bitPosition == 2 || bitPosition == 5 ? Step::nibbleSlot
                          : bitPosition == 1 || bitPosition == 3 || bitPosition == 6
                              ? Step::secondBit
                              : Step::thirdBit;
    // One bit before a nibble slot is looked up, its bucket is one of two; fetch both.
    constexpr bool prefetchNibble = bitPosition == 1 || bitPosition == 4;
    const int count = contextsSet;
    // Locals, so that the byte stores into the buckets (which may alias anything as far as the
    // compiler knows) do not force the pointers to be reloaded.
    Record* const record = records.data();
    RandomTable& randomTable = *random;
    const WalkTables& t = walkTables;
    const uint8_t* const nextAfterBit = t.nextStates[bit];
    uint8_t* const spare = &spareState;
    ContextValues& out = values;
    const auto h = static_cast<uint32_t>(partialByte);
    // Where the state of the second or third bit of a slot lies in it.
    const int within = step == Step::secondBit ? 1 + (partialByte & 1) : 3 + (partialByte & 3);
    // The contexts are walked strictly in order, each finished before the next: two contexts
    // can share a slot (or have one replaced under them), and the random damping consumes
    // words in this order.
    for (int i = 0; i < count; ++i) {
        Record& r = record[i];
        // A context without a state advances the spare byte (0 steps to 1 or 2, never into the
        // damped range); it is cleared again at once.
        uint8_t* const learnt = r.current;
        *learnt = static_cast<uint8_t>(BitHistoryTable::damped(nextAfterBit[*learnt], randomTable));
        *spare = 0;
        uint8_t* state;
        if constexpr (step == Step::byteSlot) {
            uint8_t* const slot = BucketHashTable::find(bucketFor(r, r.hash + h), r.checksum);
            r.slot = slot;
            if (slot[runCountByte] == 2) storeDeferred(r, slot);
            updateRun(r.run, lastByte);
            r.run = slot + runCountByte;
            state = slot;
        } else if constexpr (step == Step::nibbleSlot) {
            if (r.run[0] == 0) {
                state = spare;  // the context was new at this byte
            } else {
                state = BucketHashTable::find(bucketFor(r, r.hash + h), r.checksum);
                r.slot = state;
            }
        } else {
            const bool hasSlot = bitPosition == 1 || r.run[0] != 0;
            state = hasSlot ? r.slot + within : spare;
            if constexpr (prefetchNibble) {
                if (r.run[0] != 0) {
                    const uint32_t next = r.hash + 2 * h;
                    prefetchBucket(bucketFor(r, next));
                    prefetchBucket(bucketFor(r, next + 1));
                }
            }
        }
        r.current = state;

        // Gathered now, before the next context can replace or change this one's bytes.
        const uint8_t* const run = r.run;
        const int s = *state;
        // Unsigned, so that it indexes the table without a sign extension.
        const auto q = static_cast<uint32_t>(r.estimator.predict(bit, s));
        out.strength[i] = t.runStrengths[run[0]];
        out.runByteShape[i] = static_cast<int16_t>(run[1] | t.stateShapes[s]);
        out.probability[i] = static_cast<int16_t>(q);
        out.stretched[i] = t.stretched[q];
    }
}

void ContextStateTable::walk(int bit, int partialByte, int bitPosition, int lastByte) {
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
// order-dependent); pass 2 forms the inputs of all of them at once from what pass 1 gathered,
// and counts the contexts with a non-zero state.
int ContextStateTable::mix(NeuralMixer& mixer, int bit, int partialByte, int bitPosition,
                           int lastByte) {
    walk(bit, partialByte, bitPosition, lastByte);
    const int count = contextsSet;
    const int perContext = tagBits > 0 ? 6 : 5;
    const bool oddStart = (mixer.addedInputs() & 1) != 0;
    const int known = formInputs(values, count, bitPosition, partialByte, perContext, oddStart,
                                 mixer.appendInputs(count * perContext));
    if (bitPosition == 7) contextsSet = 0;
    return known;
}

}  // namespace lumox
