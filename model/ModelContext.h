// The model state shared by every coder of one run: level, tally, what has been coded and the
// tables. One per run; a test can make a fresh one.
#pragma once

#include <cstdint>
#include <memory>

#include "model/CodedHistory.h"
#include "model/TableSetup.h"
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

    // Takes in the bit just coded (CodedHistory::advance).
    void advanceState(int bit) { history.advance(bit); }

    // Declaration order is creation order: members are released in reverse.
    // The form of the vector kernels that every table and mixer is created with (set before
    // createHistory; every form gives the same bits, so it is no part of the model's state).
    MixerKernel kernel = bestMixerKernel();
    MemoryTally tally;
    RandomTable random;
    int32_t level = 0;
    // What every submodel reads; they are handed it read-only.
    CodedHistory history;
    std::unique_ptr<ModelTables> tables;  // built by createHistory above level 0

private:
    void createTables(TableFill fill);

    MemoryTally tallyBeforeTables;
};

}  // namespace lumox
