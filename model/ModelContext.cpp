// Run-wide model state: history and tables once the level is fixed, the per-bit state advance.
#include "model/ModelContext.h"

#include "model/LevelTable.h"
#include "model/ModelTables.h"

namespace lumox {

ModelContext::ModelContext() = default;
ModelContext::~ModelContext() = default;

void ModelContext::completeByte(int c) {
    CodingState& s = state;
    history[static_cast<uint32_t>(s.byteCount) & historyMask] = static_cast<uint8_t>(c);
    s.byteCount += 1;
    const uint32_t k = static_cast<uint32_t>(byteClass(c));
    s.classHistory = s.classHistory * 4 + k;
    s.classHistoryMarked = s.classHistoryMarked * 4 + k;
    for (int i = 8; i >= 2; --i) s.recent[i] = s.recent[i - 1];
    s.recent[1] = c;
    uint32_t n = s.nibbleHistory;
    if (isSentenceMark(c)) {
        s.classHistoryMarked = (s.classHistoryMarked << 8) | 1023;
        s.last4PunctTwice = (s.last4PunctTwice << 8) + static_cast<uint32_t>(c);
        n = (s.nibbleHistory & ~15u) + 2;
        if (c == '.' || c == ')') {
            s.classHistory |= 12;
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

void ModelContext::createHistory(int32_t newLevel, TableFill fill) {
    level = newLevel;
    const uint64_t size = levelSizes(newLevel).historyBytes;
    static_assert(levelSizes(9).historyBytes <= UINT32_MAX, "the history is indexed in 32 bits");
    history.create(tally, static_cast<std::size_t>(size));
    historyMask = static_cast<uint32_t>(size - 1);
    // After the history, so the memory tally sees the same order at every level.
    if (!storesPlainly(level)) createTables(fill);
}

void ModelContext::createTables(TableFill fill) {
    tallyBeforeTables = tally;
    tables = std::make_unique<ModelTables>(*this, fill);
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
    v.value(state);
    v.array(history);
    if (tables) tables->visitState(v);
}

void ModelContext::checkState(StateCheck& check) const {
    checkCodingState(state, check);
    if (tables) tables->checkState(check);
}

void ModelContext::restart() {
    const bool withTables = tables != nullptr;
    tables.reset();
    // A new zeroed block rather than clearing the old one, whose pages a snapshot may never
    // have touched.
    history.create(tally, history.size());
    tally = tallyBeforeTables;
    random = RandomTable();
    state = CodingState();
    if (withTables) createTables(TableFill::initial);
}

}  // namespace lumox
