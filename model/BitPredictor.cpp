// After each bit: advances the shared state, then asks the model and refines its answer.
#include "model/BitPredictor.h"

#include <cassert>

#include "model/ModelTables.h"

namespace lumox {

BitPredictor::BitPredictor(ModelContext& shared) : model(&shared), tables(shared.tables.get()) {
    assert(tables != nullptr && "the level is fixed before coding");
}

void BitPredictor::update(int bit) {
    const CodingState& s = model->history.state;
    model->advanceState(bit);

    // The quality of this coder's own last prediction, taken before the coder's +1 adjustment.
    tables->refiners.recordQuality(prediction, bit);
    tables->refiners.prepare(s);
    const int p0 = tables->composite.predict(bit);
    prediction = tables->refiners.refine(p0, s, bit);
}

}  // namespace lumox
