// Values no coding leaves in a model, written into a live model by the names its checks give
// them (StateCheck): what a crafted snapshot saved through the program's own writer holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/ModelContext.h"

namespace lumox::test {

struct StateMutation {
    const char* what;     // the check's name, as in "NeuralMixer inputsAdded"
    int occurrence;       // which of the values of that name, in check order
    uint64_t byteOffset;  // from the value (for a table: from its first entry)
    int bytes;            // 1, 4 or 8
    bool add;             // add `amount` to what is there (a reference) instead of writing it
    int64_t amount;
    int firstLevel;  // 1, or 4 for the text submodels
};

// One or more per kind of checked value, the faults of crafted snapshots among them: counts
// and indexes past their tables, negative ones, a bool that is neither, references off their
// slots, counts that disagree with their flags, table entries out of range.
const std::vector<StateMutation>& outOfRangeMutations();

// The bytes a mutation overwrote, to put them back.
struct AppliedMutation {
    unsigned char* at = nullptr;
    std::vector<unsigned char> before;
    void undo() const;
};

// Applies `m` to `model` (created at a level of at least m.firstLevel); `at` is null when no
// value has that name and occurrence.
AppliedMutation applyMutation(ModelContext& model, const StateMutation& m);

// "NeuralMixer inputsAdded #0 = 1000000", for messages.
std::string describe(const StateMutation& m);

// Codes `bytes` through the model as a coder would; returns every probability given.
std::vector<int> feedModel(ModelContext& model, const std::string& bytes);

// For every mutation at `level`: a model fed with the fixture text, mutated, saved through the
// program's snapshot writer (every digest right) and loaded again, is refused as out of range.
void expectMutationsRefused(int level);

}  // namespace lumox::test
