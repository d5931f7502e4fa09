// Per-bit walk over the contexts of one byte: advance the state that saw the last bit, pick the
// state for the next one (hashing only at bit positions 0, 2 and 5), add the inputs.
#include "model/primitives/ContextStateTable.h"

#include <cassert>

#include "model/primitives/BitHistoryTable.h"
#include "model/primitives/ContextStateTableWalk.h"
#include "model/primitives/MixerKernelsVector.h"
#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

constexpr int firstSlotByte = 15;  // byte 0 of slot 0 of a bucket
constexpr int slotBytes = 7;
// The per-context records count in the tally as four 32-bit entries each.
constexpr int64_t talliedBytesPerContext = 16;
// A saved slot reference that refers to no state.
constexpr uint32_t noState = 0xFFFFFFFF;

void prefetchBucket(const Bucket& bucket) { __builtin_prefetch(&bucket); }

}  // namespace

// scaledLog2Table and logitTable are constant-initialised, so they are filled before this is
// built.
const ContextWalkTables contextWalkTables = [] {
    ContextWalkTables t{};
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
    walkForm = walkFor(kernel);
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
            r.run = slot0 + contextRunCountByte;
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
    if (offset == noState && bytesAfter == 1) return &spareState;
    if (uint64_t{offset} + bytesAfter > storageBytes) return nullptr;
    return storage + offset;
}

void ContextStateTable::visitState(StateVisitor& v) {
    // The size, tag bits, storage, random table, segments and kernel forms are fixed at
    // creation; the values passed between the two passes of a mix() are rewritten every bit.
    static_assert(sizeof(void*) != 8 || sizeof(ContextStateTable) == 672,
                  "ContextStateTable changed: walk its new member here (and bound it in "
                  "checkState), then update the size");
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

int ContextStateTable::byteInSegment(const Record& r, const uint8_t* p) {
    // As addresses, so that a reference to nothing compares like any other.
    const auto first = reinterpret_cast<std::uintptr_t>(r.firstBucket);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const uint64_t segmentBytes = (uint64_t{r.bucketMask} + 1) * sizeof(Bucket);
    if (at < first || at - first >= segmentBytes) return -1;
    return static_cast<int>((at - first) % sizeof(Bucket));
}

void ContextStateTable::checkState(StateCheck& check) const {
    check.within(contextsSet, 0, contextCount, "ContextStateTable contextsSet");
    // A slot starts at byte 15 + 7j of a bucket; its state bytes are the seven from there, its
    // run bytes the fourth and fifth.
    const auto slotByte = [](int b) {
        return b < firstSlotByte ? -1 : (b - firstSlotByte) % slotBytes;
    };
    for (const Record& r : records) {
        check.require(r.current == &spareState || slotByte(byteInSegment(r, r.current)) >= 0,
                      "ContextStateTable current state", &r.current);
        check.require(slotByte(byteInSegment(r, r.slot)) == 0, "ContextStateTable slot", &r.slot);
        check.require(slotByte(byteInSegment(r, r.run)) == contextRunCountByte,
                      "ContextStateTable run", &r.run);
        r.estimator.checkState(check);
    }
    table.checkState(check);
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

// The walk of the scalar and SSE2 forms; the AVX2 and AVX-512 forms have files of their own.
void ContextStateTable::walkScalar(ContextStateTable& table, int bit, int partialByte,
                                   int bitPosition, int lastByte) {
    table.walk<ScalarBucketProbe>(bit, partialByte, bitPosition, lastByte);
}

#ifdef LUMOX_HAVE_X86_KERNELS
void ContextStateTable::walkSse2(ContextStateTable& table, int bit, int partialByte,
                                 int bitPosition, int lastByte) {
    table.walk<Sse2BucketProbe>(bit, partialByte, bitPosition, lastByte);
}
#endif

ContextStateTable::WalkFn ContextStateTable::walkFor(MixerKernel kernel) {
    if (!kernelFormAvailable(kernel)) return walkScalar;
#ifdef LUMOX_HAVE_X86_KERNELS
    switch (kernel) {
        case MixerKernel::Avx512:
            return walkAvx512;
        case MixerKernel::Avx2:
            return walkAvx2;
        case MixerKernel::Sse2:
            return walkSse2;
        case MixerKernel::Scalar:
            break;
    }
#endif
    return walkScalar;
}

// Pass 1 walks the contexts one by one (scalar: their slots and the random damping are
// order-dependent); pass 2 forms the inputs of all of them at once from what pass 1 gathered,
// and counts the contexts with a non-zero state.
int ContextStateTable::mix(NeuralMixer& mixer, int bit, int partialByte, int bitPosition,
                           int lastByte) {
    walkForm(*this, bit, partialByte, bitPosition, lastByte);
    const int count = contextsSet;
    const int perContext = tagBits > 0 ? 6 : 5;
    const bool oddStart = (mixer.addedInputs() & 1) != 0;
    const int known = formInputs(values, count, bitPosition, partialByte, perContext, oddStart,
                                 mixer.appendInputs(count * perContext));
    if (bitPosition == 7) contextsSet = 0;
    return known;
}

}  // namespace lumox
