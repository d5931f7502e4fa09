// Masked, skipping and class contexts: six hashed, nine directly indexed.
#include "model/MaskedContextSubmodel.h"

#include "model/LevelTable.h"

namespace lumox {

namespace {

constexpr int tagBits = 3;
// Each direct context has at most 256 values, so with the partial byte a table needs at most
// 65536 entries; smaller tables keep only the low bits of their context.
constexpr uint32_t directTableEntries[MaskedContextSubmodel::directTableCount] = {
    65536, 65536, 65536, 65536, 32768, 65536, 4096, 16384, 2048};

}  // namespace

MaskedContextSubmodel::MaskedContextSubmodel(const CodedHistory& coded, const TableSetup& setup)
    : history(coded) {
    maskedTable.create(setup.tally, levelSizes(setup.level).maskedTableBytes, hashedContextCount,
                       tagBits, setup.random, setup.kernel);
    for (int i = 0; i < directTableCount; ++i) {
        // Size i belongs to direct[i] in setContexts, so the two lists must be reordered together.
        directTables[i].create(setup.tally, directTableEntries[i], setup.fill);
    }
}

// ModelImage records and copies through this same walk and pairs fields by position and size, so
// the order must not depend on what the tables hold.
void MaskedContextSubmodel::visitState(StateVisitor& v) {
    static_assert(sizeof(void*) != 8 || sizeof(MaskedContextSubmodel) ==
                                            sizeof(ContextStateTable) + sizeof directTables + 112,
                  "MaskedContextSubmodel changed: walk its new member here (and bound it in "
                  "checkState), then update the size");
    maskedTable.visitState(v);
    for (DirectProbabilityTable& table : directTables) table.visitState(v);
    v.value(hashed);
    v.value(direct);
}

// hashed and direct need no bound here: setContexts rewrites both before handing them to the
// tables.
void MaskedContextSubmodel::checkState(StateCheck& check) const {
    maskedTable.checkState(check);
    for (const DirectProbabilityTable& table : directTables) table.checkState(check);
}

void MaskedContextSubmodel::mixTables(NeuralMixer& mixer, int bit) {
    const CodingState& s = history.state;
    maskedTable.mix(mixer, bit, s.partialByte, s.bitPosition, s.recent[1]);
    for (DirectProbabilityTable& table : directTables) {
        mixer.addInput(table.predict(bit, s.partialByte));
    }
}

// Runs at bit position 0 only, so the contexts hold for all eight bits of a byte; mixTables
// supplies the partial byte.
void MaskedContextSubmodel::setContexts(uint32_t last4Sentence, const WordSubmodel& word) {
    const CodingState& s = history.state;
    const uint32_t last4 = s.last4;
    const uint32_t classes = s.classHistory;
    const uint32_t letters = word.letterFlags();
    const uint32_t b1 = static_cast<uint32_t>(s.recent[1]);

    // The added constants keep contexts apart whose masked bytes happen to agree.
    hashed[0] = letters & 0x1FFFF;
    hashed[1] = (last4 & 0xF0F0F0F0) + 1;
    hashed[2] = (last4Sentence & 0xF8F8F8) + 2;
    hashed[3] = (last4Sentence & 0xF8F8F8F8) + 3;
    // Three top bits per byte remain, so 'a' (0x61) and 'z' (0x7A) both become 0x60.
    hashed[4] = (last4Sentence & 0xE0E0E0) + 4;
    hashed[5] = (last4 & 0xF0F0FF) + 6;
    maskedTable.setContexts(hashed, hashedContextCount);

    direct[0] = b1;
    direct[1] = static_cast<uint32_t>(s.recent[2]);
    direct[2] = static_cast<uint32_t>(s.recent[3]);
    direct[3] = static_cast<uint32_t>(s.recent[4]);
    direct[4] = letters & 0x7F;
    // Three fields that don't overlap: 0..15, then 16 to 48, then 64 to 192, at most 255. With b1
    // = 0x61, both class bits set and letters & 12 = 4, it is 6 + 48 + 64 = 118.
    direct[5] = (b1 >> 4) + ((classes & 12) + (letters & 12) * 4) * 4;
    direct[6] = classes & 15;
    // 16384 entries leave room for 64 contexts of 256 partial bytes, so a count of 70 shares
    // context 6.
    direct[7] = (classes & 3) == 1 ? static_cast<uint32_t>(word.wordsInSentence()) : 0;
    // Only 8 contexts fit in 2048 entries: column 13 shares with 5, and column 8 with the 0 used
    // after other bytes.
    direct[8] = b1 == ' ' ? static_cast<uint32_t>(word.column()) : 0;
    for (int i = 0; i < directTableCount; ++i) directTables[i].setContext(direct[i]);
}

}  // namespace lumox
