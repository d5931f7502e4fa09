// Match look-up once per byte, and the two per-bit inputs of the predicted byte.
#include "model/MatchSubmodel.h"

#include <algorithm>

#include "model/LevelTable.h"
#include "model/primitives/NumericTables.h"

namespace lumox {

MatchSubmodel::MatchSubmodel(const CodedHistory& coded, const TableSetup& setup) : history(coded) {
    const uint32_t entries = levelSizes(setup.level).matchPositions;
    positionTable.create(setup.tally, entries);
    hashMask = entries - 1;
}

void MatchSubmodel::visitState(StateVisitor& v) {
    static_assert(sizeof(void*) != 8 || sizeof(MatchSubmodel) == 64,
                  "MatchSubmodel changed: walk its new member here (and bound it in checkState), "
                  "then update the size");
    v.array(positionTable);
    v.value(matchHash);
    v.value(position);
    v.value(length);
}

void MatchSubmodel::checkState(StateCheck& check) const {
    const int32_t coded = history.state.byteCount;
    check.require(matchHash <= hashMask, "MatchSubmodel matchHash", &matchHash);
    check.within(position, 0, coded, "MatchSubmodel position");
    check.within(length, 0, maxLength, "MatchSubmodel length");
    check.entries(positionTable.data(), positionTable.size(),
                  StateCheck::entriesWithin<int32_t>(0, coded), "MatchSubmodel positionTable");
}

void MatchSubmodel::predict(NeuralMixer& mixer) {
    const CodingState& s = history.state;
    const int bp = s.bitPosition;
    const int b1 = s.recent[1];

    if (bp == 0) {
        // 7096 = 8 * 887: each byte pushes the older ones 3 bits up, so only the last
        // ceil((16 + level) / 3) bytes stay inside the mask.
        matchHash = (matchHash * 7096u + static_cast<uint32_t>(b1) + 1u) & hashMask;
        const int32_t p = s.byteCount;
        if (length > 0) {
            // An active match simply continues: no look-up while it holds.
            length += 1;
            position += 1;
        } else {
            position = positionTable[matchHash];
            if (position != 0 && static_cast<uint32_t>(p - position) < history.size()) {
                int32_t k = 0;
                while (k < maxLength &&
                       history.at(int64_t{p} - 1 - k) == history.at(int64_t{position} - 1 - k)) {
                    ++k;
                }
                length = k;
            }
        }
        positionTable[matchHash] = p;
    }

    if (length > maxLength) length = maxLength;

    int sign = 0;
    if (length > 0) {
        if (history.at(int64_t{position} - 1) != b1) {
            length = 0;
        } else {
            const int expected = history.at(position);
            if (((expected + 256) >> (8 - bp)) == s.partialByte) {
                sign = ((expected >> (7 - bp)) & 1) ? 1 : -1;
            } else {
                // This byte already left the predicted one: silent until the next look-up.
                length = 0;
            }
        }
    }
    mixer.addInput(sign * scaledLog2(static_cast<uint32_t>(length)) * 7);
    mixer.addInput(sign * std::min(length, 32) * 64);
}

}  // namespace lumox
