// The model state shared by every coder of one run: level, tally, coding state, history and
// the tables. One per run; a test can make a fresh one.
#pragma once

#include <cstdint>
#include <memory>

#include "model/CodingState.h"
#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/MixerKernels.h"
#include "model/primitives/RandomTable.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

struct ModelTables;

struct ModelContext {
    ModelContext();
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    // Fixes the level: sizes the history to 2^(19 + level) bytes and, above level 0 (where
    // bytes are stored, not coded), builds the tables. With `fill` none the tables are left
    // for a saved state to fill (or for restart() to replace).
    void createHistory(int32_t newLevel, TableFill fill = TableFill::initial);

    // Everything priming teaches the model, in one fixed order: the tally's figures, the
    // random table, the coding state, the history and every table. The level is not walked: a
    // saved state is loaded into a context created at the same level.
    void visitState(StateVisitor& v);
    // After a load: every value of the state that indexes, counts, sizes or selects anything
    // keeps its bound (see StateCheck). The tables' entries are only noted in `check`.
    void checkState(StateCheck& check) const;

    // Back to what createHistory(level) leaves, whatever was learnt or loaded: the tables
    // rebuilt with their initial fill, the start state, an empty history, the tally as it stood
    // before the tables were built. A BitPredictor made before must not be used after it.
    void restart();

    // Takes in the bit just coded: the partial byte and bit position, and at the end of a byte
    // the history and the byte histories (a sentence mark also rewrites the byte before it).
    // Inline: the per-bit part is three operations, the byte's end a call.
    void advanceState(int bit) {
        CodingState& s = state;
        s.partialByte = s.partialByte * 2 + bit;
        if (s.partialByte >= 256) completeByte(s.partialByte - 256);
        s.bitPosition = (s.bitPosition + 1) & 7;
    }

    uint8_t historyAt(int64_t position) const {
        return history[static_cast<uint32_t>(position) & historyMask];
    }

    // Declaration order is creation order: members are released in reverse.
    // The form of the vector kernels that every table and mixer is created with (set before
    // createHistory; every form gives the same bits, so it is no part of the model's state).
    MixerKernel kernel = bestMixerKernel();
    MemoryTally tally;
    RandomTable random;
    int32_t level = 0;
    CodingState state;
    AlignedArray<uint8_t> history;  // byte k of the run at k & historyMask
    uint32_t historyMask = 0;
    std::unique_ptr<ModelTables> tables;  // built by createHistory above level 0

private:
    void createTables(TableFill fill);
    // The end of byte c: history, byte histories, a new partial byte.
    void completeByte(int c);

    MemoryTally tallyBeforeTables;
};

}  // namespace lumox
