// Approximate and skipping contexts: masked recent bytes, the word/non-word pattern, single
// earlier bytes, byte classes, the sentence's word count and the column after a space.
#pragma once

#include <cstdint>

#include "model/CodedHistory.h"
#include "model/TableSetup.h"
#include "model/WordSubmodel.h"
#include "model/primitives/ContextStateTable.h"
#include "model/primitives/DirectProbabilityTable.h"
#include "model/primitives/NeuralMixer.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Runs from level 4 up, right after the word submodel, whose state of the same byte it reads.
// Six hashed contexts (36 inputs once set) and nine small contexts that index direct
// probability tables (one input each, every bit): 45 inputs per bit.
class MaskedContextSubmodel {
public:
    static constexpr int hashedContextCount = 6;
    static constexpr int directTableCount = 9;

    // Creates the masked table (2^(17 + level) bytes), then the nine direct tables in order
    // (with setup.fill none, left for a saved state to fill). Reads `history`, which must
    // outlive it.
    MaskedContextSubmodel(const CodedHistory& history, const TableSetup& setup);

    // Once per bit, after WordSubmodel::predict for the same bit (`bit`, the bit just coded).
    void predict(NeuralMixer& mixer, int bit, uint32_t last4Sentence, const WordSubmodel& word) {
        startBit(last4Sentence, word);
        mixTables(mixer, bit);
    }
    // The halves of predict(): the contexts at bit position 0 (after the word submodel's
    // startBit, whose state they read), then the walk of the tables.
    void startBit(uint32_t last4Sentence, const WordSubmodel& word) {
        if (history.state.bitPosition == 0) setContexts(last4Sentence, word);
    }
    void mixTables(NeuralMixer& mixer, int bit);

    // Read-only views for tests: hashed context i (0..5) and direct context i (0..8) as last set.
    uint32_t hashedContext(int i) const { return hashed[i]; }
    uint32_t directContext(int i) const { return direct[i]; }

    void visitState(StateVisitor& v);
    // The masked table and the direct tables.
    void checkState(StateCheck& check) const;

private:
    void setContexts(uint32_t last4Sentence, const WordSubmodel& word);

    const CodedHistory& history;
    ContextStateTable maskedTable;
    DirectProbabilityTable directTables[directTableCount];
    uint32_t hashed[hashedContextCount] = {};
    uint32_t direct[directTableCount] = {};
};

}  // namespace lumox
