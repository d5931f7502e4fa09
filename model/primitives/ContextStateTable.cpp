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

}  // namespace

void ContextStateTable::create(MemoryTally& tally, uint64_t sizeBytes, int count, int tags,
                               RandomTable& randomTable) {
    assert(sizeBytes >= 64 && (sizeBytes & (sizeBytes - 1)) == 0);
    contextCount = count;
    tagBits = tags;
    contextsSet = 0;
    random = &randomTable;
    table.create(tally, static_cast<uint32_t>(sizeBytes / 64));
    storage = table.bucket(0).bytes;
    const std::size_t n = static_cast<std::size_t>(count);
    currentSlotByte.create(tally, n);
    byteSlot.create(tally, n);
    runSlot.create(tally, n);
    contextHash.create(tally, n);
    // Every context starts out referring to slot 0 of bucket 0, so the first mix after the first
    // contexts are set advances that one state byte and updates that one run once per context.
    for (std::size_t i = 0; i < n; ++i) {
        currentSlotByte[i] = firstSlotByte;
        byteSlot[i] = firstSlotByte;
        runSlot[i] = firstSlotByte + runCountByte;
    }
    checksums.assign(n, 0);
    estimators.assign(n, StateEstimator());
}

void ContextStateTable::setContext(uint32_t x) {
    assert(contextsSet < contextCount);
    const uint32_t i = static_cast<uint32_t>(contextsSet);
    const uint32_t h = contextHashFor(x, i);
    contextHash[i] = h;
    // With tag bits, the low bits of the checksum carry the context number (and for i >= 8 it
    // flips bits above them too): the same hash set as two context numbers never shares a slot.
    uint32_t c = h >> 16;
    if (tagBits > 0) c = ((c >> tagBits) << tagBits) + i;
    checksums[i] = static_cast<uint16_t>(c);
    contextsSet = static_cast<int>(i) + 1;
    // The bucket of bit position 0 (partial byte 1) is known now, well before mix() needs it.
    prefetchBucket(table.bucket((h + 1) & table.mask()));
}

uint8_t* ContextStateTable::slotFor(int i, int partialByte) {
    const uint32_t index = (contextHash[i] + static_cast<uint32_t>(partialByte)) & table.mask();
    return BucketHashTable::find(table.bucket(index), checksums[i]);
}

// A context seen for the second time enters the last six bits of the byte that followed it the
// first time, as seen once (states 1 and 2), into its two nibble slots.
void ContextStateTable::storeDeferred(int i, uint8_t* byteSlotBytes) {
    const uint32_t v = byteSlotBytes[4] + 256u;
    const uint32_t h = contextHash[i];
    uint8_t* s1 = BucketHashTable::find(table.bucket((h + (v >> 6)) & table.mask()), checksums[i]);
    const uint32_t bit5 = (v >> 5) & 1;
    s1[0] = static_cast<uint8_t>(1 + bit5);
    s1[1 + bit5] = static_cast<uint8_t>(1 + ((v >> 4) & 1));
    s1[3 + ((v >> 4) & 3)] = static_cast<uint8_t>(1 + ((v >> 3) & 1));
    uint8_t* s2 = BucketHashTable::find(table.bucket((h + (v >> 3)) & table.mask()), checksums[i]);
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

template <int bitPosition, bool tagged>
int ContextStateTable::mixContexts(NeuralMixer& mixer, int bit, int partialByte, int lastByte) {
    constexpr Step step = bitPosition == 0                      ? Step::byteSlot
                          : bitPosition == 2 || bitPosition == 5 ? Step::nibbleSlot
                          : bitPosition == 1 || bitPosition == 3 || bitPosition == 6
                              ? Step::secondBit
                              : Step::thirdBit;
    constexpr int perContext = tagged ? 6 : 5;
    const int count = contextsSet;
    int16_t* in = mixer.appendInputs(count * perContext);
    // Locals, so that the byte stores into the buckets (which may alias anything as far as the
    // compiler knows) do not force the pointers to be reloaded.
    uint8_t* const base = storage;
    uint32_t* const current = currentSlotByte.data();
    uint32_t* const byteSlots = byteSlot.data();
    uint32_t* const runSlots = runSlot.data();
    StateEstimator* const estimator = estimators.data();
    RandomTable& randomTable = *random;
    const uint32_t mask = table.mask();
    constexpr int runShift = 8 - bitPosition;
    constexpr int runBitShift = 7 - bitPosition;
    // One bit before a nibble slot is looked up, its bucket is one of two; fetch both.
    constexpr bool prefetchNibble = bitPosition == 1 || bitPosition == 4;
    int known = 0;
    // The contexts are walked strictly in order, each finished before the next: two contexts
    // can share a slot (or have one replaced under them), and the random damping consumes
    // words in this order.
    for (int i = 0; i < count; ++i, in += perContext) {
        uint32_t slotByte = current[i];
        if (slotByte != noState) {
            base[slotByte] =
                static_cast<uint8_t>(BitHistoryTable::advance(base[slotByte], bit, randomTable));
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
                    prefetchBucket(table.bucket(next & mask));
                    prefetchBucket(table.bucket((next + 1) & mask));
                }
            }
        }
        current[i] = slotByte;

        // The inputs are formed with masks rather than branches: whether the run's byte agrees
        // with the bits so far, and whether a state has seen no zeros or no ones, are as good
        // as random from one context to the next.
        const uint8_t* run = base + runSlots[i];
        const int runCount = run[0];
        const int runByte = run[1];
        const int strength = runStrengths[runCount];
        const int runAgrees = -static_cast<int>(((runByte + 256) >> runShift) == partialByte);
        const int runNegative = ((runByte >> runBitShift) & 1) - 1;  // -1 when the run says 0
        const int runInput = ((strength ^ runNegative) - runNegative) & runAgrees;
        const int state = slotByte == noState ? 0 : base[slotByte];
        const int q = estimator[i].predict(bit, state);
        const int st = logit(q) >> 2;
        const int q8 = q >> 4;
        const int noZeros = BitHistoryTable::zeros(state) == 0;
        const int noOnes = BitHistoryTable::ones(state) == 0;
        const int zerosMask = -noZeros;
        const int onesMask = -noOnes;
        int16_t* out = in;
        *out++ = static_cast<int16_t>(runInput);
        *out++ = static_cast<int16_t>(st);
        if constexpr (tagged) *out++ = static_cast<int16_t>(q8 * 2 - 255);
        *out++ = static_cast<int16_t>((noZeros - noOnes) * st);
        *out++ = static_cast<int16_t>((q8 & zerosMask) - ((255 - q8) & onesMask));
        *out = static_cast<int16_t>(((255 - q8) & zerosMask) - (q8 & onesMask));
        known += state > 0;
    }
    return known;
}

template <bool tagged>
int ContextStateTable::mixAt(NeuralMixer& mixer, int bit, int partialByte, int bitPosition,
                             int lastByte) {
    switch (bitPosition) {
        case 0:
            return mixContexts<0, tagged>(mixer, bit, partialByte, lastByte);
        case 1:
            return mixContexts<1, tagged>(mixer, bit, partialByte, lastByte);
        case 2:
            return mixContexts<2, tagged>(mixer, bit, partialByte, lastByte);
        case 3:
            return mixContexts<3, tagged>(mixer, bit, partialByte, lastByte);
        case 4:
            return mixContexts<4, tagged>(mixer, bit, partialByte, lastByte);
        case 5:
            return mixContexts<5, tagged>(mixer, bit, partialByte, lastByte);
        case 6:
            return mixContexts<6, tagged>(mixer, bit, partialByte, lastByte);
        default:
            return mixContexts<7, tagged>(mixer, bit, partialByte, lastByte);
    }
}

int ContextStateTable::mix(NeuralMixer& mixer, int bit, int partialByte, int bitPosition,
                           int lastByte) {
    const int known = tagBits > 0 ? mixAt<true>(mixer, bit, partialByte, bitPosition, lastByte)
                                  : mixAt<false>(mixer, bit, partialByte, bitPosition, lastByte);
    if (bitPosition == 7) contextsSet = 0;
    return known;
}

}  // namespace lumox
