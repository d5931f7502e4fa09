// Predicts long repeats: where the last few bytes occurred before, the byte that followed then.
#pragma once

#include <cstdint>

#include "model/CodedHistory.h"
#include "model/TableSetup.h"
#include "model/primitives/AlignedArray.h"
#include "model/primitives/NeuralMixer.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Adds exactly two inputs per bit: s * scaledLog2(matchLength) * 7 and s * min(matchLength, 32)
// * 64, with s = +1 or -1 for the bit the match expects and 0 without a match. The position
// table has 2^(16 + level) entries of positions in the history (0 = empty).
class MatchSubmodel {
public:
    static constexpr int32_t maxLength = 2047;

    // Reads `history`, which must outlive it.
    MatchSubmodel(const CodedHistory& history, const TableSetup& setup);

    // Once per bit, right after the mixer's constant input; reads the coding state as advanced
    // for the bit to predict.
    void predict(NeuralMixer& mixer);

    int32_t matchLength() const { return length; }
    int32_t matchPosition() const { return position; }

    void visitState(StateVisitor& v);
    // The hash within the position table, the match within its history and length limit, and
    // every saved position one already coded.
    void checkState(StateCheck& check) const;

private:
    const CodedHistory& history;
    AlignedArray<int32_t> positionTable;
    uint32_t hashMask = 0;
    uint32_t matchHash = 0;
    int32_t position = 0;  // history position of the byte predicted next
    int32_t length = 0;    // 0 = no match
};

}  // namespace lumox
