// Pass 2 of a context table's walk: the mixer inputs of every context of one bit, formed from
// four values per context that pass 1 gathered. A scalar form and vector forms that compute
// exactly the same values, chosen once when a table is created.
#pragma once

#include <cstdint>

#include "model/primitives/MixerKernels.h"

namespace lumox {

// What pass 1 gathers per context, structure of arrays so that pass 2 can load 8 or 16 contexts
// at once. Scratch: every entry is rewritten on every bit before it is read, so it is no part
// of the model's state. Entries past the contexts in use are read by the vector forms (their
// results are thrown away) and must only be initialised.
struct ContextValues {
    static constexpr int capacity = 48;  // the most contexts of one table, rounded up to 16
    // The arrays run one vector past the capacity: a block that starts at an odd input
    // position loads its groups of contexts from context 1 on.
    static constexpr int padded = capacity + 16;
    // Signed run strength, unsigned: scaledLog2(count + 1) << 3 or << 2 (at most 2040).
    alignas(32) int16_t strength[padded];
    // The run byte in bits 0..7; bit 8 set when the state has seen no zeros, bit 9 when it has
    // seen no ones (both for the empty state 0), bit 10 for the empty state alone.
    alignas(32) int16_t runByteShape[padded];
    // The estimator's 12-bit probability of a 1 (0..4095) for the state.
    alignas(32) int16_t probability[padded];
    // logit(probability) >> 2: -512..511.
    alignas(32) int16_t stretched[padded];
};

constexpr int16_t stateNoZeros = 0x100;
constexpr int16_t stateNoOnes = 0x200;
constexpr int16_t stateEmpty = 0x400;

// Writes perContext (6, or 5 without the checksum-tag input) inputs for each of `count`
// contexts, 6 * count or 5 * count in all, to out[]: the run input, the stretched probability,
// (tagged only) the probability scaled to -255..255, the stretched probability signed by which
// bit the state has never seen, and two inputs that are 0 unless the state has seen one kind of
// bit only. bitPosition 0..7 and partialByte (1..255) are those of the bit to predict.
//
// Six inputs per context go in that order, context after context. Five inputs per context are
// laid out for the mixer, which sums its products in pairs of inputs (2k, 2k + 1) and treats
// every input alike otherwise: any layout that keeps each pair together (and each weight with
// its input) gives the same numbers. oddStart says whether out[0] is at an odd position among
// the mixer's inputs. Then context 0 comes first in order (its first input pairs with the input
// before the block), and the contexts after it follow in groups of 16 (the last one shorter).
// In a group of n contexts, the p = n / 2 context pairs (a, b) = (2m, 2m + 1) make five kinds of
// input pairs: (a0, a1), (a2, a3), (a4, b0), (b1, b2), (b3, b4); the group holds the p pairs
// of the first kind (m = 0 .. p - 1), then the p of the second, and so on, and with n odd its
// last context follows in order (its last input pairs with the input after the block).
//
// Returns how many of the contexts have a state other than the empty one.
using FormContextInputsFn = int (*)(const ContextValues& v, int count, int bitPosition,
                                    int partialByte, int perContext, bool oddStart, int16_t* out);

// The contexts in one group of the five-input layout.
constexpr int pairedGroupSize = 16;

// The form for `kernel` (the same choice as for the mixer); a form the CPU lacks gives the scalar
// form.
FormContextInputsFn contextInputKernel(MixerKernel kernel);

int formContextInputsScalar(const ContextValues& v, int count, int bitPosition, int partialByte,
                            int perContext, bool oddStart, int16_t* out);

}  // namespace lumox
