// The model state shared by every coder of one run: level, tally, coding state, history and
// the tables. One per run; a test can make a fresh one.
#pragma once

#include <cstdint>
#include <memory>

#include "model/CodingState.h"
#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/RandomTable.h"

namespace lumox {

struct ModelTables;

struct ModelContext {
    ModelContext();
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    // Fixes the level: sizes the history to 2^(19 + level) bytes and, above level 0 (where
    // bytes are stored, not coded), builds the tables.
    void createHistory(int32_t newLevel);

    // Takes in state.lastBit (set by the predictor's update): the partial byte and bit position,
    // and at the end of a byte the history and the byte histories (a sentence mark also rewrites
    // the byte before it).
    void advanceState();

    uint8_t historyAt(int64_t position) const {
        return history[static_cast<uint32_t>(position) & historyMask];
    }

    // Declaration order is creation order: members are released in reverse.
    MemoryTally tally;
    RandomTable random;
    int32_t level = 0;
    CodingState state;
    AlignedArray<uint8_t> history;  // byte k of the run at k & historyMask
    uint32_t historyMask = 0;
    std::unique_ptr<ModelTables> tables;  // built by createHistory above level 0
};

}  // namespace lumox
