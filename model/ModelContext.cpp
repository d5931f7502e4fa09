// Run-wide model state: the history and the tables once the level is fixed, and their walk.
#include "model/ModelContext.h"

#include "model/LevelTable.h"
#include "model/ModelTables.h"

namespace lumox {

ModelContext::ModelContext() = default;
ModelContext::~ModelContext() = default;

void ModelContext::createHistory(int32_t newLevel, TableFill fill) {
    level = newLevel;
    const uint64_t size = levelSizes(newLevel).historyBytes;
    static_assert(levelSizes(9).historyBytes <= UINT32_MAX, "the history is indexed in 32 bits");
    history.create(tally, static_cast<std::size_t>(size));
    // After the history, so the memory tally sees the same order at every level.
    if (!storesPlainly(level)) createTables(fill);
}

void ModelContext::createTables(TableFill fill) {
    tallyBeforeTables = tally;
    tables = std::make_unique<ModelTables>(history, TableSetup{tally, random, kernel, level, fill});
}

void ModelContext::visitState(StateVisitor& v) {
    // The kernel form is not walked: it changes no bit.
    static_assert(sizeof(void*) != 8 || sizeof(ModelContext) == 432,
                  "ModelContext changed: walk its new member here (and bound it in checkState), "
                  "then update the size");
    // The tally's figures are saved, but a load keeps the model's own: the same level has
    // built the same tables, and a saved figure could only be wrong.
    MemoryTally figures = tally;
    v.value(figures.current);
    v.value(figures.peak);
    // The random table's index is only ever used masked, and its words are any words.
    random.visitState(v);
    history.visitState(v);
    if (tables) tables->visitState(v);
}

void ModelContext::checkState(StateCheck& check) const {
    history.checkState(check);
    if (tables) tables->checkState(check);
}

void ModelContext::restart() {
    const bool withTables = tables != nullptr;
    tables.reset();
    history.restart(tally);
    tally = tallyBeforeTables;
    random = RandomTable();
    if (withTables) createTables(TableFill::initial);
}

}  // namespace lumox
