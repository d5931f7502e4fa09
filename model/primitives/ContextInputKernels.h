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
    // Signed run strength, unsigned: scaledLog2(count + 1) << 3 or << 2 (at most 2040).
    alignas(32) int16_t strength[capacity];
    // The run byte in bits 0..7; bit 8 set when the state has seen no zeros, bit 9 when it has
    // seen no ones (both for the empty state 0).
    alignas(32) int16_t runByteShape[capacity];
    // The estimator's 12-bit probability of a 1 (0..4095) for the state.
    alignas(32) int16_t probability[capacity];
    // logit(probability) >> 2: -512..511.
    alignas(32) int16_t stretched[capacity];
};

constexpr int16_t stateNoZeros = 0x100;
constexpr int16_t stateNoOnes = 0x200;

// Writes perContext (6, or 5 without the checksum-tag input) inputs for each of `count`
// contexts to out[perContext * i ..], in this order: the run input, the stretched probability,
// (tagged only) the probability scaled to -255..255, the stretched probability signed by which
// bit the state has never seen, and two inputs that are 0 unless the state has seen one kind of
// bit only. bitPosition 0..7 and partialByte (1..255) are those of the bit to predict.
using FormContextInputsFn = void (*)(const ContextValues& v, int count, int bitPosition,
                                     int partialByte, int perContext, int16_t* out);

// The form for `kernel` (the same choice as for the mixer: AVX2, SSE2 or scalar); a form the CPU
// lacks gives the scalar form.
FormContextInputsFn contextInputKernel(MixerKernel kernel);

void formContextInputsScalar(const ContextValues& v, int count, int bitPosition, int partialByte,
                             int perContext, int16_t* out);

}  // namespace lumox
