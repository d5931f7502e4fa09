// Run-wide model state: history sizing and the lifetime of the lazily built tables.
#include "model/ModelContext.h"

#include "model/ModelTables.h"

namespace lumox {

ModelContext::ModelContext() = default;
ModelContext::~ModelContext() = default;

void ModelContext::createHistory(int32_t newLevel) {
    level = newLevel;
    const uint32_t size = 524288u << newLevel;
    history.create(tally, size);
    historyMask = size - 1;
}

}  // namespace lumox
