// A model's state as a snapshot holds it: the shape of its walk, its fields copied out and back,
// its tables where they lie, and the check that decides whether a loaded state may be used.
#pragma once

#include <cstdint>
#include <vector>

#include "app/cache/SnapshotFrames.h"
#include "model/ModelContext.h"

namespace lumox {

// The shape of a model's state: a digest of the kind and size of every block in walk order, and
// how many bytes its fields and its tables take. A loader compares it before it writes a byte,
// so that a snapshot of a differently built model of the same key can never be taken for this
// one.
struct StateLayout {
    uint64_t digest = 0;
    uint64_t fieldBytes = 0;
    uint64_t tableBytes = 0;
};
StateLayout stateLayout(ModelContext& model);

// The state to save: every field of the walk copied out at once (the walk may show
// temporaries), in walk order, and the tables (those of any size) where they lie.
struct SavedState {
    std::vector<uint8_t> fields;
    std::vector<Span> tables;
};
SavedState saveState(ModelContext& model);

// Overwrites every field of `model`'s walk from `fields`, whose size the layout must have been
// found to match (a shorter one leaves the rest as it was), and returns the tables to be filled,
// in walk order. The model must not be used unless checkModelState then accepts it.
std::vector<Span> loadState(ModelContext& model, const std::vector<uint8_t>& fields);

// The fields of `model`'s walk as a snapshot stores them, in walk order (a few kilobytes: the
// tables are not among them).
std::vector<uint8_t> savedFields(ModelContext& model);

// Overwrites every field of `model`'s walk from `fields` (savedFields of a model of the same
// level and build), as a load does before it fills the tables; the model must not be used
// unless checkModelState then accepts it. False, with nothing written, when the sizes disagree.
bool loadFields(ModelContext& model, const std::vector<uint8_t>& fields);

// Checks the whole state of `model` (ModelContext::checkState), its tables' entries on the
// worker threads: null when every value keeps its bound, else the name of one that does not.
const char* checkModelState(const ModelContext& model);

}  // namespace lumox
