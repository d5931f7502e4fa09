// After each bit: advances the shared state, then asks the model and refines its answer.
#include "model/BitPredictor.h"

#include <cassert>
#include <memory>

#include "model/ModelTables.h"

namespace lumox {

void BitPredictor::update() {
    if (model->tables == nullptr) [[unlikely]] {
        assert(model->history.size() != 0 && "the driver sizes the history before coding");
        model->tables = std::make_unique<ModelTables>(*model);
    }
    ModelTables& tables = *model->tables;
    CodingState& s = model->state;

    model->advanceState();

    // The quality of this coder's own last prediction, taken before the coder's +1 adjustment.
    tables.refiners.recordQuality(probability, s.lastBit);
    tables.refiners.prepare(s);
    const int p0 = tables.composite.predict();
    probability = tables.refiners.refine(p0, s);
}

}  // namespace lumox
