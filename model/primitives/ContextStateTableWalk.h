// Pass 1 of a context table's walk, as a template over the bucket search of one kernel form:
// included by the files that compile the walk of each form. Every form visits the contexts in
// the same order and finds the same slots, so every form leaves the same bytes.
#pragma once

#include <cstdint>

#include "model/primitives/BitHistoryTable.h"
#include "model/primitives/BucketHashTable.h"
#include "model/primitives/ContextStateTable.h"

namespace lumox {

// Of a byte slot: the run count, then the run byte.
constexpr int contextRunCountByte = 3;

// The constant tables of the walk, in one object so that one register reaches them all.
struct ContextWalkTables {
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

extern const ContextWalkTables contextWalkTables;

// Counts stay even while the byte that follows the context repeats (2, 4, .. 254) and odd after
// it changed once (1, 3, .. 255), so the parity tells the two kinds of run apart.
inline void updateContextRun(uint8_t* run, int lastByte) {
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

// A context seen for the second time enters the last six bits of the byte that followed it the
// first time, as seen once (states 1 and 2), into its two nibble slots.
template <class Probe>
void ContextStateTable::storeDeferred(Record& r, uint8_t* byteSlotBytes) {
    const uint32_t v = byteSlotBytes[4] + 256u;
    const uint32_t h = r.hash;
    uint8_t* s1 = slotFor<Probe>(r, h + (v >> 6));
    const uint32_t bit5 = (v >> 5) & 1;
    s1[0] = static_cast<uint8_t>(1 + bit5);
    s1[1 + bit5] = static_cast<uint8_t>(1 + ((v >> 4) & 1));
    s1[3 + ((v >> 4) & 3)] = static_cast<uint8_t>(1 + ((v >> 3) & 1));
    uint8_t* s2 = slotFor<Probe>(r, h + (v >> 3));
    const uint32_t bit2 = (v >> 2) & 1;
    s2[0] = static_cast<uint8_t>(1 + bit2);
    s2[1 + bit2] = static_cast<uint8_t>(1 + ((v >> 1) & 1));
    s2[3 + ((v >> 1) & 3)] = static_cast<uint8_t>(1 + (v & 1));
    byteSlotBytes[6] = 0;
}

template <int bitPosition, class Probe>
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
    const ContextWalkTables& t = contextWalkTables;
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
            uint8_t* const slot =
                BucketHashTable::find<Probe>(bucketFor(r, r.hash + h), r.checksum);
            r.slot = slot;
            if (slot[contextRunCountByte] == 2) storeDeferred<Probe>(r, slot);
            updateContextRun(r.run, lastByte);
            r.run = slot + contextRunCountByte;
            state = slot;
        } else if constexpr (step == Step::nibbleSlot) {
            if (r.run[0] == 0) {
                state = spare;  // the context was new at this byte
            } else {
                state = BucketHashTable::find<Probe>(bucketFor(r, r.hash + h), r.checksum);
                r.slot = state;
            }
        } else {
            const bool hasSlot = bitPosition == 1 || r.run[0] != 0;
            state = hasSlot ? r.slot + within : spare;
            if constexpr (prefetchNibble) {
                if (r.run[0] != 0) {
                    const uint32_t next = r.hash + 2 * h;
                    __builtin_prefetch(&bucketFor(r, next));
                    __builtin_prefetch(&bucketFor(r, next + 1));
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

template <class Probe>
void ContextStateTable::walk(int bit, int partialByte, int bitPosition, int lastByte) {
    switch (bitPosition) {
        case 0:
            return walkContexts<0, Probe>(bit, partialByte, lastByte);
        case 1:
            return walkContexts<1, Probe>(bit, partialByte, lastByte);
        case 2:
            return walkContexts<2, Probe>(bit, partialByte, lastByte);
        case 3:
            return walkContexts<3, Probe>(bit, partialByte, lastByte);
        case 4:
            return walkContexts<4, Probe>(bit, partialByte, lastByte);
        case 5:
            return walkContexts<5, Probe>(bit, partialByte, lastByte);
        case 6:
            return walkContexts<6, Probe>(bit, partialByte, lastByte);
        default:
            return walkContexts<7, Probe>(bit, partialByte, lastByte);
    }
}

}  // namespace lumox
