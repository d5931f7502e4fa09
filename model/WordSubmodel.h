// Text contexts: the current and previous words, the line position and the byte above, the
// density of spaces and letters, class patterns and the bytes that followed a byte or a pair.
#pragma once

#include <cstdint>
#include <memory>

#include "model/CodedHistory.h"
#include "model/TableSetup.h"
#include "model/primitives/ContextStateTable.h"
#include "model/primitives/NeuralMixer.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Runs from level 4 up, before the masked-context and short-memory submodels (which read its
// state). 45 contexts in one hashed table, 6 inputs each: 270 inputs per bit once the first
// byte of the run is complete, none before.
//
// A byte of 128 or more is part of a word unless it follows the text transform's escape byte
// 12: the transform writes its word codes as such bytes, and an escaped byte is literal.
class WordSubmodel {
public:
    // The text transform's escape (its next byte is literal, not a letter of a word). The model
    // library cannot see the transform's format; the coding library checks that they agree.
    static constexpr uint32_t transformEscapeByte = 12;

    static constexpr int contextCount = 45;

    // Creates the word table (2^(22 + level) bytes) and the successor tables. Reads
    // `history`, which must outlive it.
    WordSubmodel(const CodedHistory& history, const TableSetup& setup);

    // Once per bit, after the coding state has been advanced for `bit`, the bit just coded. At
    // bit position 0 the word and line state take in the byte just completed and the 45
    // contexts are set; every bit then walks the table. last4Sentence: the composite model's
    // sentence-marked byte history.
    void predict(NeuralMixer& mixer, int bit, uint32_t last4Sentence) {
        startBit(last4Sentence);
        mixTable(mixer, bit);
    }
    // The two halves of predict(), for a caller that wants the byte step (which touches no
    // table but this submodel's own context list) done early: startBit takes in the byte and
    // sets the contexts at bit position 0 and does nothing otherwise; mixTable walks the table.
    void startBit(uint32_t last4Sentence) {
        if (history.state.bitPosition == 0) {
            updateState();
            setContexts(last4Sentence);
        }
    }
    void mixTable(NeuralMixer& mixer, int bit) {
        const CodingState& s = history.state;
        wordTable.mix(mixer, bit, s.partialByte, s.bitPosition, s.recent[1]);
    }

    int32_t spaceCount() const { return spaces; }
    uint32_t letterFlags() const { return letterBits; }
    int32_t letterCount() const { return letters; }
    int32_t wordsInSentence() const { return sentenceWords; }
    // min(byteCount - lineStart, 31): the position of the next byte in its line.
    int32_t column() const { return lineColumn; }

    // Read-only views for tests and diagnostics.
    uint32_t wordHash(int i) const { return wordHistory[i]; }  // 0 current word, 1..4 earlier
    uint32_t spaceFlags() const { return spaceBits; }
    uint32_t contextValue(int i) const { return contexts[i]; }  // context i + 1, as last set

    void visitState(StateVisitor& v);
    // The counts of spaces and letters those of their flags, the sentence and line figures
    // within their ranges, and the word table.
    void checkState(StateCheck& check) const;

private:
    void updateState();
    void setContexts(uint32_t last4Sentence);

    const CodedHistory& history;
    ContextStateTable wordTable;

    uint32_t wordHistory[5] = {};
    uint32_t spaceBits = 0;          // one bit per byte, newest in bit 0: space or line feed
    int32_t spaces = 0;              // set bits of spaceBits
    uint32_t letterBits = 0;         // one bit per byte, newest in bit 0: word byte
    int32_t letters = 0;             // set bits of letterBits
    int32_t sentenceWords = 0;       // words since the last sentence end, 0..63
    bool sentenceEnded = false;      // the byte just completed ended a sentence
    int32_t lineStart = -2;          // position of the last line feed
    int32_t previousLineStart = -3;  // position of the line feed before it
    int32_t lineColumn = 0;
    uint32_t above = 0;  // the byte of the previous line above the next one

    // successors[x]: the last four bytes that followed x, newest low. pairSuccessors[(x << 8)
    // | z]: the last two bytes that followed the pair x, z. Not model tables in the memory
    // account, so plain heap arrays.
    std::unique_ptr<uint32_t[]> successors;
    std::unique_ptr<uint16_t[]> pairSuccessors;

    uint32_t contexts[contextCount] = {};
};

}  // namespace lumox
