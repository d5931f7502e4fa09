// The end of each coded byte: the history and the byte summaries of the coding state.
#include "model/CodedHistory.h"

namespace lumox {

// Keeps a ring of the coded bytes together with rolling summaries of the latest ones. Once
// advance() has gathered eight bits, completeByte() stores the byte at the old byteCount, then
// counts it and shifts it into each summary. create() must come first, with a power-of-two size,
// or size - 1 would not work as a mask.
void CodedHistory::create(MemoryTally& tally, std::size_t size) {
    bytes.create(tally, size);
    mask = static_cast<uint32_t>(size - 1);
    state = CodingState();
}

void CodedHistory::restart(MemoryTally& tally) { create(tally, bytes.size()); }

void CodedHistory::visitState(StateVisitor& v) {
    static_assert(
        sizeof(void*) != 8 ||
            sizeof(CodedHistory) == sizeof(CodingState) + sizeof(AlignedArray<uint8_t>) + 12,
        "CodedHistory changed: walk its new member here (and bound it in checkState), "
        "then update the size");
    v.value(state);
    v.array(bytes);
}

void CodedHistory::checkState(StateCheck& check) const { checkCodingState(state, check); }

void CodedHistory::completeByte(int c) {
    CodingState& s = state;
    bytes[static_cast<uint32_t>(s.byteCount) & mask] = static_cast<uint8_t>(c);
    s.byteCount += 1;
    const uint32_t k = static_cast<uint32_t>(byteClass(c));
    s.classHistory = s.classHistory * 4 + k;
    s.classHistoryMarked = s.classHistoryMarked * 4 + k;
    // Oldest slot first, so each value is copied before it is overwritten.
    for (int i = 8; i >= 2; --i) s.recent[i] = s.recent[i - 1];
    s.recent[1] = c;
    uint32_t n = s.nibbleHistory;
    if (isSentenceMark(c)) {
        // Ten set bits make five class slots 3: the mark's own and four extra.
        s.classHistoryMarked = (s.classHistoryMarked << 8) | 1023;
        s.last4PunctTwice = (s.last4PunctTwice << 8) + static_cast<uint32_t>(c);
        // Replaces the preceding byte's nibble: "a." leaves 2, 2 instead of 6, 2.
        n = (s.nibbleHistory & ~15u) + 2;
        if (c == '.' || c == ')') {
            s.classHistory |= 12;
            // Only this summary changes; the ring and last4 keep the real byte.
            s.recent[2] = '.';
        } else if (c == '?') {
            s.recent[2] = '.';
        }
    }
    s.last4PunctTwice = (s.last4PunctTwice << 8) + static_cast<uint32_t>(c);
    s.nibbleHistory = (n << 4) + (static_cast<uint32_t>(c) >> 4);
    s.last4 = (s.last4 << 8) + static_cast<uint32_t>(c);
    s.partialByte = 1;
}

}  // namespace lumox
