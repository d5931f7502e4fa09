// Everything the model has coded so far, as every submodel reads it: the coding state of the
// current byte and of the bytes before it, and the history of the coded bytes themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/CodingState.h"
#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// One per model, owned by the run's model state, which alone advances it (through
// BitPredictor::update); the composite model and its submodels are handed it read-only. The
// history keeps byte k of the run at k & mask, so a position before the start or older than
// the history wraps into it like any other.
struct CodedHistory {
    // An empty history of `bytes` bytes (a power of two) and the start state.
    void create(MemoryTally& tally, std::size_t bytes);
    // Back to what create() left: a new zeroed block rather than clearing the old one, whose
    // pages a snapshot may never have touched.
    void restart(MemoryTally& tally);

    // Takes in the bit just coded: the partial byte and bit position, and at the end of a byte
    // the history and the byte histories (a sentence mark also rewrites the byte before it).
    // Inline: the per-bit part is three operations, the byte's end a call.
    void advance(int bit) {
        CodingState& s = state;
        s.partialByte = s.partialByte * 2 + bit;
        if (s.partialByte >= 256) completeByte(s.partialByte - 256);
        s.bitPosition = (s.bitPosition + 1) & 7;
    }

    uint8_t at(int64_t position) const { return bytes[static_cast<uint32_t>(position) & mask]; }
    std::size_t size() const { return bytes.size(); }

    // The coding state's fields, then the history.
    void visitState(StateVisitor& v);
    // The coding state's bounds (checkCodingState); any byte is a byte.
    void checkState(StateCheck& check) const;

    CodingState state;
    AlignedArray<uint8_t> bytes;
    uint32_t mask = 0;

private:
    // The end of byte c: history, byte histories, a new partial byte.
    void completeByte(int c);
};

}  // namespace lumox
