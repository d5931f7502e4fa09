// The table of out-of-range values, and how they are written and tried.
#include "support/StateMutation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "app/cache/ModelSnapshot.h"
#include "app/cache/SnapshotState.h"
#include "model/BitPredictor.h"
#include "model/primitives/StateCheck.h"
#include "support/TestSupport.h"

namespace lumox::test {

namespace {

std::vector<StateCheck::Place> checkedPlaces(const ModelContext& model) {
    StateCheck check;
    check.listing = true;
    model.checkState(check);
    return check.places;
}

}  // namespace

const std::vector<StateMutation>& outOfRangeMutations() {
    // Occurrences follow the walk: the first mixer is the first layer, the second its output
    // layer; the refiners go partial byte, fair bits, history, byte, class, quality; the context
    // tables go order table, then (from level 4) word, masked and short-memory tables.
    static const std::vector<StateMutation> table = {
        // Counts and indexes past the end of what they count or index.
        {"NeuralMixer inputsAdded", 0, 0, 4, false, 1000000, 1},
        {"NeuralMixer inputsAdded", 1, 0, 4, false, 64, 1},
        {"NeuralMixer inputsAdded", 0, 0, 4, false, 20, 1},  // not whole groups of 8
        {"NeuralMixer selectedCount", 0, 0, 4, false, 7, 1},
        {"NeuralMixer selectorBase", 0, 0, 4, false, 100000, 1},
        {"ProbabilityRefiner index", 3, 0, 4, false, 131072 * 33 - 1, 1},
        {"ProbabilityRefiner index", 0, 0, 4, false, 32, 1},  // the last knot of a row
        {"RefinerChain byteParts", 1, 0, 4, false, 1 << 24, 1},
        {"RefinerChain byteRow", 0, 0, 4, false, 1 << 30, 1},
        {"ContextStateTable contextsSet", 0, 0, 4, false, 8, 1},
        {"ContextStateTable contextsSet", 1, 0, 4, false, 46, 4},
        {"ContextStateTable contextsSet", 3, 0, 4, false, 18, 4},
        {"CompositeModel knownContexts", 0, 0, 4, false, 7, 1},
        {"MatchSubmodel length", 0, 0, 4, false, 5000, 1},
        {"MatchSubmodel matchHash", 0, 0, 4, false, UINT32_MAX, 1},
        {"DirectProbabilityTable current", 0, 0, 4, false, 0x7FFFFFFF, 4},
        {"DirectProbabilityTable base", 8, 0, 4, false, 0x7FFFFF00, 4},
        {"WordSubmodel lineColumn", 0, 0, 4, false, 32, 4},
        {"ShortMemorySubmodel byteDistance", 0, 0, 4, false, 300, 4},
        // Negative counts, indexes and positions.
        {"NeuralMixer inputsAdded", 0, 0, 4, false, -8, 1},
        {"NeuralMixer selectedCount", 0, 0, 4, false, -1, 1},
        {"ProbabilityRefiner index", 0, 0, 4, false, -40, 1},
        {"ContextStateTable contextsSet", 0, 0, 4, false, -3, 1},
        {"MatchSubmodel length", 0, 0, 4, false, -1, 1},
        {"MatchSubmodel position", 0, 0, 4, false, INT_MIN, 1},
        {"WordSubmodel spaces", 0, 0, 4, false, -1, 4},
        {"WordSubmodel lineStart", 0, 0, 4, false, INT_MAX, 4},
        // The coding state: the bit position, the partial byte, bytes and bits out of range.
        {"CodingState partialByte", 0, 0, 4, false, 300, 1},
        {"CodingState partialByte", 0, 0, 4, false, 0, 1},
        {"CodingState bitPosition", 0, 0, 4, false, 9, 1},
        {"CodingState recent", 1, 0, 4, false, 256, 1},
        {"CodingState recent", 3, 0, 4, false, -1, 1},
        {"CodingState byteCount", 0, 0, 4, false, -100, 1},
        {"CodingState byteCount", 0, 0, 4, false, INT_MAX, 1},
        // Probabilities and bits outside 0..4095 and 0..1, a bool that is neither.
        {"NeuralMixer lastBit", 0, 0, 4, false, 2, 1},
        {"NeuralMixer lastOutput", 0, 0, 4, false, -5000, 1},
        {"StateEstimator current", 3, 0, 4, false, 300, 1},
        {"WordSubmodel sentenceEnded", 0, 0, 1, false, 2, 4},
        {"WordSubmodel above", 0, 0, 4, false, 1000, 4},
        // Counts that disagree with the flags they count.
        {"RefinerChain goodSet", 0, 0, 4, false, 9, 1},
        {"WordSubmodel letters", 0, 0, 4, false, 40, 4},
        {"WordSubmodel sentenceWords", 0, 0, 4, false, 1000, 4},
        // References off the slots of their own table, or off the run entries.
        {"ContextStateTable current state", 0, 0, 8, true, 1000000000, 1},
        {"ContextStateTable slot", 1, 0, 8, true, 1, 1},
        {"ContextStateTable run", 2, 0, 8, true, -15, 1},
        // The first short-memory context's slot, moved into the next of that table's segments.
        {"ContextStateTable slot", 58, 0, 8, true, 8192 + 64, 4},
        {"CompositeModel runEntries", 0, 0, 8, true, 2, 1},
        // Table entries: chosen weight sets, outputs, recency bytes, positions, last-seen counts.
        {"NeuralMixer selected", 0, 0, 4, false, 9856, 1},
        {"NeuralMixer selected", 0, 20, 4, false, -1, 1},
        {"NeuralMixer outputs", 0, 0, 4, false, 70000, 1},
        {"BucketHashTable recency", 0, 14, 1, false, 0x0F, 1},
        {"BucketHashTable recency", 1, 64 * 1000 + 14, 1, false, 0x7A, 4},
        {"MatchSubmodel positionTable", 0, 4 * 77, 4, false, INT_MIN, 1},
        {"ShortMemorySubmodel lastSeen", 0, 4 * 'e', 4, false, INT_MIN, 4},
        {"ShortMemorySubmodel pairLastSeen", 0, 0, 4, false, INT_MAX, 4},
    };
    return table;
}

void AppliedMutation::undo() const {
    if (at != nullptr) std::memcpy(at, before.data(), before.size());
}

AppliedMutation applyMutation(ModelContext& model, const StateMutation& m) {
    int seen = 0;
    for (const StateCheck::Place& place : checkedPlaces(model)) {
        if (std::strcmp(place.what, m.what) != 0 || seen++ != m.occurrence) continue;
        // The checks name the model's own members: writing through them changes the model.
        auto* at = static_cast<unsigned char*>(const_cast<void*>(place.where)) + m.byteOffset;
        const AppliedMutation applied{at, std::vector<unsigned char>(at, at + m.bytes)};
        int64_t value = m.amount;
        if (m.add) {
            int64_t old = 0;
            std::memcpy(&old, at, static_cast<std::size_t>(m.bytes));
            value = old + m.amount;
        }
        const auto narrow32 = static_cast<int32_t>(value);
        const auto narrow8 = static_cast<uint8_t>(value);
        std::memcpy(at,
                    m.bytes == 8   ? static_cast<const void*>(&value)
                    : m.bytes == 4 ? static_cast<const void*>(&narrow32)
                                   : static_cast<const void*>(&narrow8),
                    static_cast<std::size_t>(m.bytes));
        return applied;
    }
    return {};
}

std::string describe(const StateMutation& m) {
    return std::string(m.what) + " #" + std::to_string(m.occurrence) + " +" +
           std::to_string(m.byteOffset) + (m.add ? " += " : " = ") + std::to_string(m.amount);
}

std::vector<int> feedModel(ModelContext& model, const std::string& bytes) {
    BitPredictor predictor(model);
    std::vector<int> probabilities;
    for (unsigned char c : bytes) {
        for (int i = 7; i >= 0; --i) {
            probabilities.push_back(predictor.probability());
            predictor.update((c >> i) & 1);
        }
    }
    return probabilities;
}

void expectMutationsRefused(int level) {
    const SnapshotKey key{level, 0x1234, modelBuildIdentity()};
    ScratchDir dir;
    const std::string path = dir / "model.snapshot";
    const auto save = [&](ModelContext& model) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool saved = writeModelSnapshot(fd, key, model);
        return close(fd) == 0 && saved;
    };
    ModelContext loaded;
    loaded.createHistory(level, TableFill::none);
    const auto load = [&] {
        const int fd = open(path.c_str(), O_RDONLY);
        const SnapshotRead read = readModelSnapshot(fd, key, loaded);
        close(fd);
        return read;
    };
    // A model as coding leaves it, with every kind of context seen: its snapshot loads.
    ModelContext model;
    model.createHistory(level);
    feedModel(model, readFile(testData("english.txt")) + randomBytes(500, 3));
    ASSERT_TRUE(save(model));
    ASSERT_EQ(load(), SnapshotRead::loaded);
    for (const StateMutation& m : outOfRangeMutations()) {
        if (level < m.firstLevel) continue;
        SCOPED_TRACE(describe(m));
        const AppliedMutation applied = applyMutation(model, m);
        ASSERT_NE(applied.at, nullptr) << "no such value";
        ASSERT_TRUE(save(model));
        applied.undo();
        EXPECT_EQ(load(), SnapshotRead::outOfRange);
        EXPECT_STREQ(checkModelState(loaded), m.what);
    }
}

}  // namespace lumox::test
