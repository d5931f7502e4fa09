// Low-order and distance contexts in five small tables whose size does not depend on the level.
#pragma once

#include <cstdint>
#include <memory>

#include "model/CodedHistory.h"
#include "model/TableSetup.h"
#include "model/primitives/ContextStateTable.h"
#include "model/primitives/NeuralMixer.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Runs from level 4 up, last of the three text submodels. The tables (8 to 128 KiB) run
// without checksum tags, 5 inputs per context: 17 contexts, 85 inputs per bit once set.
// Because they are small their slots turn over quickly, so they track recent statistics.
class ShortMemorySubmodel {
public:
    static constexpr int tableCount = 5;
    static constexpr int contextCount = 17;

    // Creates the five tables (as segments of one, in walk order) and the distance arrays.
    // Reads `history`, which must outlive it.
    ShortMemorySubmodel(const CodedHistory& history, const TableSetup& setup);

    // Once per bit, after the coding state has been advanced for `bit`, the bit just coded.
    void predict(NeuralMixer& mixer, int bit) {
        startBit();
        mixTables(mixer, bit);
    }
    // The halves of predict(): the contexts at bit position 0, then the walk of the tables.
    void startBit() {
        if (history.state.bitPosition == 0) setContexts();
    }
    void mixTables(NeuralMixer& mixer, int bit);

    // Read-only views for tests, as of the last byte boundary.
    int32_t lastByteDistance() const { return byteDistance; }   // 1..255
    int32_t pairDistanceClass() const { return pairDistance; }  // 0..511
    // Context i as last set: the distance table's 2, the pair table's 5, then 3, 4 and 3.
    uint32_t contextValue(int i) const { return contexts[i]; }

    void visitState(StateVisitor& v);
    // The tables, the distances within their ranges, and every last-seen count one already
    // coded.
    void checkState(StateCheck& check) const;

private:
    void setContexts();

    const CodedHistory& history;
    ContextStateTable tables;  // the five tables, as segments of one
    // For each byte value (and each pair, earlier byte high), the byteCount at the boundary
    // after it last occurred; 0 at start, so a first occurrence measures from the run's start.
    std::unique_ptr<int32_t[]> lastSeen;
    std::unique_ptr<int32_t[]> pairLastSeen;
    int32_t byteDistance = 0;
    int32_t pairDistance = 0;
    uint32_t contexts[contextCount] = {};
};

}  // namespace lumox
