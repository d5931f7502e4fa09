// Word, line and successor contexts, hashed once per byte into one table.
#include "model/WordSubmodel.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "model/LevelTable.h"

namespace lumox {

namespace {

constexpr int tagBits = 3;
constexpr std::size_t successorEntries = 256;        // one per byte value
constexpr std::size_t pairSuccessorEntries = 65536;  // one per pair of byte values
constexpr uint32_t maxWordsInSentence = 63;
constexpr int32_t maxColumn = 31;
// Stands in for the previous word after a sentence end: the code of '.'.
constexpr uint32_t sentenceEndWord = '.';

}  // namespace

WordSubmodel::WordSubmodel(const CodedHistory& coded, const TableSetup& setup)
    : history(coded),
      successors(std::make_unique<uint32_t[]>(successorEntries)),
      pairSuccessors(std::make_unique<uint16_t[]>(pairSuccessorEntries)) {
    wordTable.create(setup.tally, levelSizes(setup.level).wordTableBytes, contextCount, tagBits,
                     setup.random, setup.kernel);
}

void WordSubmodel::visitState(StateVisitor& v) {
    static_assert(sizeof(void*) != 8 || sizeof(WordSubmodel) == sizeof(ContextStateTable) + 320,
                  "WordSubmodel changed: walk its new member here (and bound it in checkState), "
                  "then update the size");
    wordTable.visitState(v);
    v.value(wordHistory);
    v.value(spaceBits);
    v.value(spaces);
    v.value(letterBits);
    v.value(letters);
    v.value(sentenceWords);
    v.value(sentenceEnded);
    v.value(lineStart);
    v.value(previousLineStart);
    v.value(lineColumn);
    v.value(above);
    v.elements(successors.get(), successorEntries);
    v.elements(pairSuccessors.get(), pairSuccessorEntries);
    v.value(contexts);
}

void WordSubmodel::checkState(StateCheck& check) const {
    wordTable.checkState(check);
    check.require(spaces == __builtin_popcount(spaceBits), "WordSubmodel spaces", &spaces);
    check.require(letters == __builtin_popcount(letterBits), "WordSubmodel letters", &letters);
    check.within(sentenceWords, 0, static_cast<int32_t>(maxWordsInSentence),
                 "WordSubmodel sentenceWords");
    // A bool's byte, read as a byte: any other value than 0 or 1 is no bool at all.
    uint8_t ended;
    std::memcpy(&ended, &sentenceEnded, 1);
    check.require(ended <= 1, "WordSubmodel sentenceEnded", &sentenceEnded);
    // The line starts lie before the next byte, -2 and -3 before any line feed.
    check.require(lineStart >= -2 && lineStart < history.state.byteCount, "WordSubmodel lineStart",
                  &lineStart);
    check.require(previousLineStart >= -3 && previousLineStart < lineStart,
                  "WordSubmodel previousLineStart", &previousLineStart);
    check.within(lineColumn, 0, maxColumn, "WordSubmodel lineColumn");
    check.within(above, 0u, 255u, "WordSubmodel above");
}

// Takes in the byte just completed: flags, the word hashes, the sentence and the line.
void WordSubmodel::updateState() {
    const CodingState& s = history.state;
    const uint32_t b1 = static_cast<uint32_t>(s.recent[1]);
    const uint32_t b2 = static_cast<uint32_t>(s.recent[2]);
    const uint32_t c = (b1 >= 'A' && b1 <= 'Z') ? b1 + 32 : b1;

    if (spaceBits >> 31) spaces -= 1;
    if (letterBits >> 31) letters -= 1;
    spaceBits <<= 1;
    letterBits <<= 1;

    sentenceEnded = false;
    if ((c >= 'a' && c <= 'z') || (c >= 128 && b2 != WordSubmodel::transformEscapeByte)) {
        letterBits += 1;
        letters += 1;
        wordHistory[0] = wordHistory[0] * 8416 + c;
    } else {
        if (c == ' ' || c == '\n') {
            spaceBits += 1;
            spaces += 1;
            if (c == '\n') {
                previousLineStart = lineStart;
                lineStart = s.byteCount - 1;
            }
        }
        // Only the byte right after a word shifts the word hashes, so a run of spaces or
        // punctuation leaves them alone, and a '.' ends a sentence only when it ends a word.
        if (wordHistory[0] != 0) {
            wordHistory[4] = wordHistory[3] * 19;
            wordHistory[3] = wordHistory[2] * 17;
            wordHistory[2] = wordHistory[1] * 13;
            wordHistory[1] = wordHistory[0] * 11;
            wordHistory[0] = 0;
            if (c == '.' || c == '?') {
                sentenceEnded = true;
                sentenceWords = 0;
            } else {
                sentenceWords = std::min<int32_t>(sentenceWords + 1, maxWordsInSentence);
            }
        }
    }

    // 64-bit so that a run past 2^31 bytes cannot overflow the difference.
    const int64_t sinceLineStart = int64_t{s.byteCount} - lineStart;
    lineColumn = static_cast<int32_t>(std::min<int64_t>(sinceLineStart, maxColumn));
    // Before the second line feed the position lies before the buffer's start (-1 right after
    // the first one); history.at wraps it into the buffer like any other position.
    above = history.at(int64_t{previousLineStart} + lineColumn);

    const uint32_t b3 = static_cast<uint32_t>(s.recent[3]);
    successors[b2] = (successors[b2] << 8) | b1;
    uint16_t& pair = pairSuccessors[(b3 << 8) | b2];
    pair = static_cast<uint16_t>(((pair & 255u) << 8) | b1);
}

void WordSubmodel::setContexts(uint32_t last4Sentence) {
    const CodingState& s = history.state;
    uint32_t b[9];
    for (int i = 1; i <= 8; ++i) b[i] = static_cast<uint32_t>(s.recent[i]);
    const uint32_t b1 = b[1];
    const uint32_t w0 = wordHistory[0], w1 = wordHistory[1], w2 = wordHistory[2],
                   w3 = wordHistory[3], w4 = wordHistory[4];
    const uint32_t h = w0 * 271 + b1;  // the byte itself, so the case still shows here

    uint32_t* x = contexts;
    *x++ = w0;
    *x++ = w1 + h;
    *x++ = w1 * 31 + w0;
    *x++ = w2 * 29 + w1 + h;
    *x++ = w2 + h;
    *x++ = w3 + h;
    *x++ = w4 + h;
    *x++ = w1 + w3 * 13 + h;
    *x++ = w3 * 23 + w2 + h;

    // After a sentence end the words before it fall back and '.' takes the previous word's
    // place, from the next byte's contexts on.
    if (sentenceEnded) {
        wordHistory[4] = w3 * 3;
        wordHistory[3] = w2 * 5;
        wordHistory[2] = w1 * 7;
        wordHistory[1] = sentenceEndWord;
    }

    const uint32_t u = (successors[b1] << 8) | b1;
    const uint32_t v = pairSuccessors[(b[2] << 8) | b1];
    const uint32_t column = static_cast<uint32_t>(lineColumn);
    const uint32_t spaceN = static_cast<uint32_t>(spaces);  // never negative: shifts are logical
    const uint32_t letterN = static_cast<uint32_t>(letters);
    const uint32_t last4 = s.last4;
    const uint32_t classes = s.classHistory;

    *x++ = (b[4] << 8) | b[3];
    *x++ = (b[5] << 16) | (b[3] << 8) | b1;
    *x++ = (classes & 3) == 1 ? 8 * static_cast<uint32_t>(sentenceWords) : 0;
    *x++ = (b[6] << 16) | (b[4] << 8) | b[2];
    *x++ = (column << 16) | (b1 << 8) | above;
    *x++ = (column << 8) | b1;
    *x++ = b1 == ' ' ? column : 0;
    *x++ = spaceBits & 0x7FFF;
    *x++ = spaceBits & 0xFF;
    *x++ = (spaceN >> 1) + b1 * 64;
    *x++ = (letterN >> 1) + b1 * 32;
    *x++ = letterN * 64 + spaceN + b1 * 8192;
    *x++ = letterN * 64 + spaceN;
    *x++ = ((classes << 6) & 0xFFFFFF00) + b1;
    *x++ = ((classes << 6) & 0xFFFF00) + b1;
    *x++ = ((classes << 6) & 0xFF00) + b1;
    *x++ = ((classes << 12) & 0xFFFF0000) + (last4 & 0xFFFF);
    *x++ = ((classes << 12) & 0xFF0000) + (last4 & 0xFFFF);
    *x++ = (last4 & 0xFFFFFF) + (((classes >> 6) & 255) << 24);
    *x++ = u & 0xFFFF;
    *x++ = u & 0xFFFFFF;
    *x++ = u;
    *x++ = ((v & 255) << 16) | (last4 & 0xFFFF);
    *x++ = (v << 16) | (last4 & 0xFFFF);
    *x++ = last4Sentence & 0xFF00FF;
    *x++ = last4Sentence & 0xFF0000FF;
    *x++ = last4Sentence & 0xFFFF00;
    *x++ = last4 & 0xFF00FF00;
    *x++ = 0x20000 + (b[5] << 8) + b1;
    *x++ = 0x40000 + (b[6] << 8) + b1;
    *x++ = last4Sentence & 0xFF00FFFF;
    *x++ = 0x80000 + (b[8] << 8) + b[4];
    *x++ = last4 & 0xFFFF;
    *x++ = classes & 15;
    *x++ = s.nibbleHistory;
    *x++ = (0x1400 + (classes & 63)) * 128;

    assert(x == contexts + contextCount);

    wordTable.setContexts(contexts, contextCount);
}

}  // namespace lumox
