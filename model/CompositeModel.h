// Gathers every prediction for the next bit into the neural mixer: order-n contexts, long runs,
// the match submodel and (from level 4) the text submodels, then picks six weight sets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "model/CodedHistory.h"
#include "model/MatchSubmodel.h"
#include "model/TableSetup.h"
#include "model/primitives/ContextStateTable.h"
#include "model/primitives/NeuralMixer.h"
#include "model/primitives/RunHashTable.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

class WordSubmodel;
class MaskedContextSubmodel;
class ShortMemorySubmodel;

// What the six weight-set selectors read for one bit. b1..b3 are recent[1..3] as they are
// (the selectors fold line feed and space themselves); spaceCount and letterFlags are the word
// submodel's, 0 below level 4.
struct SelectorInputs {
    int bitPosition;
    int partialByte;
    int b1;
    int b2;
    int b3;
    int known;
    uint32_t classHistory;
    uint32_t letterFlags;
    int32_t spaceCount;
};

// One per run, created on the first update. Every table is sized from the level; nothing is
// ever reset, so later files are predicted with all that earlier ones taught.
class CompositeModel {
public:
    static constexpr int mixerInputs = 448;
    static constexpr int selectorCount = 6;
    static constexpr std::array<int, selectorCount> selectorRanges = {896,  1792, 1792,
                                                                      1536, 1792, 2048};
    static constexpr int weightSetCount = 9856;
    static constexpr int initialWeight = 224;
    static constexpr int orderContexts = 7;
    // The orders (bytes hashed) of the order table's contexts before its order-0 context, and
    // of the three run tables. Archives depend on both lists.
    static constexpr std::array<int, orderContexts - 1> hashedOrders = {3, 4, 5, 6, 8, 13};
    static constexpr int runTableCount = 3;
    static constexpr std::array<int, runTableCount> runOrders = {7, 9, 11};
    static constexpr int orderTagBits = 3;

    // Creates every table and submodel of setup.level with `setup`; reads `history`, which must
    // outlive it.
    CompositeModel(const CodedHistory& history, const TableSetup& setup);
    ~CompositeModel();
    CompositeModel(const CompositeModel&) = delete;
    CompositeModel& operator=(const CompositeModel&) = delete;

    // The mixed probability (0..4095) of a 1 for the next bit; reads the coding state as
    // advanced for the bit just coded, `bit`, and trains on it.
    int predict(int bit);

    // Selector values 1..6, each within its range of selectorRanges.
    static std::array<int, selectorCount> selectorValues(const SelectorInputs& in);

    // The last bytes, newest low, with a sentence end that is followed by another byte entered
    // twice. Read by the word and masked-context submodels.
    uint32_t last4Sentence() const { return sentence; }
    // Hash of the last k bytes (k = 0..13; 0 is always 0).
    uint32_t orderHash(int k) const { return hashes[k]; }
    // How many order contexts beyond the first have a state for the next bit, 0..6.
    int known() const { return knownContexts; }

    NeuralMixer& neuralMixer() { return mixer; }
    const MatchSubmodel& matchSubmodel() const { return *match; }

    // Every table, the mixer and the submodels, and the hashes and histories kept here.
    void visitState(StateVisitor& v);
    // The count of known contexts, the run tables' current entries, and all that the tables,
    // the mixer and the submodels bound.
    void checkState(StateCheck& check) const;

private:
    void completeByte();
    void prefetchNextByte() const;
    void addRunInputs();

    const CodedHistory& history;
    uint32_t hashes[14] = {};
    uint32_t sentence = 0;
    int knownContexts = 0;

    // Declaration order is creation order; the tables are released in reverse.
    ContextStateTable orderTable;
    RunHashTable runTables[runTableCount];
    uint8_t* runEntries[runTableCount] =
        {};  // each table's current entry: checksum(2), count, byte
    NeuralMixer mixer;
    std::optional<MatchSubmodel> match;
    std::unique_ptr<WordSubmodel> word;
    std::unique_ptr<MaskedContextSubmodel> masked;
    std::unique_ptr<ShortMemorySubmodel> shortMemory;
};

}  // namespace lumox
