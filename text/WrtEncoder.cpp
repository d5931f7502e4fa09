// The WRT encoder.
#include "text/WrtEncoder.h"

#include <array>

#include "text/TextContext.h"
#include "text/TextDetector.h"

namespace lumox {

namespace {

// How the letters gathered so far are cased. A lone capital counts as firstUpper until a second
// capital directly after it turns the word into allUpper.
enum CaseState : int { lowerWord = 0, firstUpper = 1, allUpper = 2 };

// The gathered buffer holds one byte more than this, because encodeWord stores a terminating zero
// at word[length].
constexpr int32_t maxGathered = 1023;

class Encoder {
public:
    Encoder(TextContext& context, const TextDetection& choice, const SampleHistogram& charsetSample,
            FILE* input, FILE* output, int32_t size)
        : text(context),
          detection(choice),
          sample(charsetSample),
          dict(context.dictionary),
          in(input),
          out(output),
          n(size),
          options(choice.wrtOptions) {}

    // Returns the options the stream's header carries.
    int32_t run();

private:
    bool attempt(const std::string* mainPath, const std::string* shortPath);
    void writeDictionaryNames();
    void encodeText();
    // The next character: a byte, or a folded two-byte UTF-8 pair; -1 at the end (and when a
    // byte that cannot be folded asks for the restart).
    int readChar() {
        const int b = getc_unlocked(in);
        // Every call counts, the one that meets the end included, and a folded pair counts once.
        // writePunctuation relies on this count.
        charsRead += 1;
        // EOF is negative, so it also leaves here and never reaches the folding.
        if (b <= 0x7F || (options & utf8Fold) == 0) return b;
        return readFoldedPair(b);
    }
    int readFoldedPair(int lead);
    void putByte(int b) { putc_unlocked(b, out); }
    // What each byte is to the main loop; the escape test comes before the letter tests.
    enum ByteClass : uint8_t { escaped, lowerLetter, upperLetter, nonLetter };
    void classifyBytes();
    void append(int c);
    // Harmless with nothing gathered, since encodeWord returns at length 0. caseState is left
    // alone, so callers that begin a new word set it themselves.
    void flushWord() {
        encodeWord(gathered.data(), gatheredLength, caseState);
        gatheredLength = 0;
    }
    void encodeWord(uint8_t* word, int32_t length, int state);
    // A word number of 0 or less counts as not found. A word whose code needs a digit beyond the
    // available code bytes is refused too, and encodeWord then tries its next choice.
    bool usable(int32_t w) const { return w > 0 && canWriteWordCode(dict.codeByteCount, w); }
    void writeWordCode(int32_t w);
    void writeLiteral(const uint8_t* bytes, int32_t length);
    void writePunctuation(int c, int next);

    TextContext& text;
    const TextDetection& detection;
    const SampleHistogram& sample;
    WrtDictionary& dict;
    FILE* in;
    FILE* out;
    // Input length in bytes, used only to recognise the last character in writePunctuation.
    int32_t n;
    // The detection's options, as the header normalises them and a restart drops utf8Fold.
    int32_t options;

    std::array<uint8_t, 256> byteClass{};
    // The last character handled, after any mapping to charset 0. It lets writePunctuation see
    // whether a letter came directly before.
    int prev = 0;
    std::array<uint8_t, maxGathered + 1> gathered{};
    int32_t gatheredLength = 0;
    int caseState = lowerWord;
    int64_t charsRead = 0;
    bool restartRequested = false;
};

int32_t Encoder::run() {
    const std::string directory = text.dictionaryBase();
    const DictionaryDiscovery& discovery = text.discovery;
    const bool dictionaryOn = (options & useDictionary) != 0;
    // An empty path stands for no dictionary and is passed to attempt as a null pointer.
    // writeDictionaryNames repeats the same conditions, so the header names just the dictionaries
    // that were requested here.
    auto pathOf = [&](int32_t index, int32_t suffixLength) -> std::string {
        if (!dictionaryOn || suffixLength < 1 || index < 0 ||
            index >= static_cast<int32_t>(discovery.dictionaryNames.size())) {
            return "";
        }
        return directory + discovery.dictionaryNames[index];
    };
    const std::string mainPath = pathOf(detection.selectedDictionary, detection.mainSuffixLength);
    const std::string shortPath =
        pathOf(detection.selectedShortDictionary, detection.shortSuffixLength);
    const std::string* mainArg = mainPath.empty() ? nullptr : &mainPath;
    const std::string* shortArg = shortPath.empty() ? nullptr : &shortPath;
    dict.selectedCharset = 0;

    // Both positions are kept so that a restart can rewrite the stream from its header and the
    // length can be filled in last.
    const long start = std::ftell(out);
    const long inputStart = std::ftell(in);
    if (!attempt(mainArg, shortArg)) return options;
    if (restartRequested) {
        // Only utf8Fold asks for a restart, and it is off now: a second one cannot happen.
        restartRequested = false;
        std::fseek(out, start, SEEK_SET);
        std::fseek(in, inputStart, SEEK_SET);
        if (!attempt(mainArg, shortArg)) return options;
    }
    // The trailer counts the bytes between the symbols and itself. Nothing is written there, so
    // the count is 0.
    for (int i = 0; i < streamTrailerBytes; ++i) putByte(0);
    const long end = std::ftell(out);
    const uint32_t length = static_cast<uint32_t>(end - start);
    std::fseek(out, start, SEEK_SET);
    // The length covers header, symbols and trailer, and goes high byte first into the four bytes
    // attempt reserved: 300 becomes 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8) putByte(static_cast<int>((length >> shift) & 255));
    std::fseek(out, end, SEEK_SET);
    return options;
}

// Writes one whole stream except trailer and length. False means only that the dictionaries failed
// to load; a restart request still returns true, so run must test restartRequested separately.
bool Encoder::attempt(const std::string* mainPath, const std::string* shortPath) {
    for (int i = 0; i < 4; ++i) putByte(0);
    int first = 0, second = 0;
    // This must come before the load and the encoding, because it also clears options in place and
    // both have to work with the options the header states.
    headerOptionBytes(options, first, second);
    putByte(first);
    putByte(second);
    dict.releaseWords();
    if (!dict.loadDictionary(mainPath, shortPath, &sample, options, text.notes)) {
        return false;
    }
    // Written only after the load, since the header carries the charset selected for the
    // dictionary. Without a dictionary the symbols follow the option bytes directly.
    if (options & useDictionary) writeDictionaryNames();
    encodeText();
    return true;
}

void Encoder::writeDictionaryNames() {
    putByte(dict.selectedCharset);
    const DictionaryDiscovery& discovery = text.discovery;
    // Writes a length byte and then the part of the name behind its prefix; a single 0 means no
    // such dictionary. The short dictionary goes first, then the main one.
    auto writeSuffix = [&](int32_t index, int32_t suffixLength, int32_t prefixLength) {
        const bool present = (options & useDictionary) && suffixLength >= 1 && index >= 0 &&
                             index < static_cast<int32_t>(discovery.dictionaryNames.size());
        if (!present) {
            putByte(0);
            return;
        }
        const std::string& name = discovery.dictionaryNames[index];
        putByte(suffixLength & 255);
        for (int32_t i = 0; i < suffixLength; ++i) {
            putByte(static_cast<uint8_t>(name[static_cast<std::size_t>(prefixLength + i)]));
        }
    };
    writeSuffix(detection.selectedShortDictionary, detection.shortSuffixLength, shortPrefixLength);
    writeSuffix(detection.selectedDictionary, detection.mainSuffixLength, mainPrefixLength);
}

// Folds U+0080 to U+00FF into one byte: C3 A9 gives 1 * 64 + 0xA9 = 0xE9, while after C2 the
// second byte stands unchanged. Any other lead, or a bad or absent second byte, turns folding off
// and returns EOF, which ends the main loop so that run can start over.
int Encoder::readFoldedPair(int lead) {
    if (lead == 0xC2 || lead == 0xC3) {
        const int second = getc_unlocked(in);
        if (second >= 0x80 && second <= 0xBF) return (lead - 0xC2) * 64 + second;
    }
    options &= ~utf8Fold;
    restartRequested = true;
    return EOF;
}

void Encoder::append(int c) {
    gathered[static_cast<std::size_t>(gatheredLength++)] = static_cast<uint8_t>(c);
    // A word never grows past 1023 letters; the case state stays, the next letter starts anew.
    if (gatheredLength == maxGathered) flushWord();
}

// Depends on the charset and the escape table, so it runs after each dictionary load.
void Encoder::classifyBytes() {
    const int s = dict.selectedCharset;
    for (int c = 0; c < 256; ++c) {
        if (dict.mustEscape[c]) {
            byteClass[c] = escaped;
        } else if ((c >= 'a' && c <= 'z') || dict.lowerPosition[s][c] > 0) {
            byteClass[c] = lowerLetter;
        } else if ((c >= 'A' && c <= 'Z') || dict.upperPosition[s][c] > 0) {
            byteClass[c] = upperLetter;
        } else {
            byteClass[c] = nonLetter;
        }
    }
}

void Encoder::encodeText() {
    classifyBytes();
    gatheredLength = 0;
    caseState = lowerWord;
    prev = 0;
    const int s = dict.selectedCharset;
    int c = readChar();
    // Reset after the first read, so that once the character following position i (from 0) is
    // read, the count is i + 1.
    charsRead = 0;
    while (c != EOF) {
        if (restartRequested || text.streamCorrupt) return;
        const int kind = byteClass[c];
        if (kind == escaped) {
            flushWord();
            putByte(escapeByte);
            putByte(c);
            prev = c;
            c = readChar();
        } else if (kind == lowerLetter) {
            // Words are gathered in the letters of charset 0, in which they are looked up;
            // writeLiteral maps them back.
            if (s > 0 && dict.lowerPosition[s][c] > 0)
                c = dict.lowerLetter[0][dict.lowerPosition[s][c]];
            if (gatheredLength == 0) {
                caseState = lowerWord;
                append(c);
            } else if (caseState == allUpper) {
                flushWord();
                if (options & capitalMarks) putByte(noSpaceMark);
                caseState = lowerWord;
                append(c);
            } else {
                append(c);
            }
            prev = c;
            c = readChar();
        } else if (kind == upperLetter) {
            if (s > 0 && dict.upperPosition[s][c] > 0)
                c = dict.upperLetter[0][dict.upperPosition[s][c]];
            if (gatheredLength == 0) {
                caseState = firstUpper;
                append(c);
            } else if (caseState == firstUpper && gatheredLength == 1) {
                caseState = allUpper;
                append(c);
            } else if (caseState == firstUpper || caseState == lowerWord) {
                flushWord();
                caseState = firstUpper;
                append(c);
            } else {
                append(c);
            }
            prev = c;
            c = readChar();
        } else {
            // The pending word must go out before the punctuation. The next character is read
            // ahead because the spacing depends on it.
            flushWord();
            const int next = readChar();
            writePunctuation(c, next);
            prev = c;
            c = next;
        }
    }
    // The letters still gathered belong to a stream that is about to be rewritten, so they are
    // dropped.
    if (restartRequested) return;
    flushWord();
}

void Encoder::writePunctuation(int c, int next) {
    if (c == EOF) return;
    if ((options & punctuationSpacing) == 0 || c <= 0x20) {
        putByte(c);
        return;
    }
    const bool prevLetter = (prev >= 'a' && prev <= 'z') || (prev >= 'A' && prev <= 'Z');
    if (prevLetter) {
        // A full stop that ends the text gets no space: the decoder could not take it back.
        if (charsRead < n) {
            putByte(' ');
            putByte(backspaceMark);
        }
        putByte(c);
    } else if (next >= 'a' && next <= 'z') {
        putByte(c);
        putByte(noSpaceMark);
        putByte(' ');
    } else {
        putByte(c);
    }
}

// Tries the whole word, then its longest known prefix, then its longest known suffix, and finally
// plain letters. Lowers the word in place, so the caller's buffer is changed.
void Encoder::encodeWord(uint8_t* word, int32_t length, int state) {
    if (length == 0) return;
    word[length] = 0;
    int mark = -1;
    // Without capitalMarks the word keeps its capitals, both for the lookup and in the output.
    if (state != lowerWord && (options & capitalMarks)) {
        if (state == firstUpper) {
            mark = capitalMark;
            dict.lowerCaseWord(word, 1);
        } else {
            mark = upperMark;
            dict.lowerCaseWord(word, length);
        }
    }
    // The mark precedes everything written for the word, even when a suffix match puts literal
    // letters before the code.
    auto writeMark = [&]() {
        if (mark >= 0) putByte(mark);
    };
    const int32_t w = dict.findWord(word, length, WrtDictionary::wordHashOf(word, length));
    if (usable(w)) {
        writeMark();
        writeWordCode(w);
        return;
    }
    // If "walking" is unknown but "walk" is its longest known prefix, the code of "walk" is
    // followed by the letters "ing".
    if (options & partialWords) {
        const int32_t p = dict.findLongestPrefix(word, length);
        if (usable(p)) {
            const int32_t held = dict.wordLength(p);
            writeMark();
            writeWordCode(p);
            writeLiteral(word + held, length - held);
            return;
        }
        const int32_t q = dict.findLongestSuffix(word, length);
        if (usable(q)) {
            const int32_t held = dict.wordLength(q);
            writeMark();
            writeLiteral(word, length - held);
            writeWordCode(q);
            return;
        }
    }
    writeMark();
    writeLiteral(word, length);
}

void Encoder::writeWordCode(int32_t w) {
    int32_t digits[3] = {};
    // Word numbers start at 1 and digits are taken from index w - 1: word 81 has index 80 and the
    // digits 80 and 0.
    const int count = wordCodeDigits(w - 1, digits);
    for (int i = 0; i < count; ++i) putByte(dict.codeBytes[digits[i]]);
}

// Undoes the mapping of encodeText: a letter of charset 0 is replaced by the one at the same
// position in the selected charset, and other bytes pass unchanged.
void Encoder::writeLiteral(const uint8_t* bytes, int32_t length) {
    const int s = dict.selectedCharset;
    for (int32_t i = 0; i < length; ++i) {
        int b = bytes[i];
        if (s > 0) {
            if (dict.lowerPosition[0][b] > 0) {
                b = dict.lowerLetter[s][dict.lowerPosition[0][b]];
            } else if (dict.upperPosition[0][b] > 0) {
                b = dict.upperLetter[s][dict.upperPosition[0][b]];
            }
        }
        putByte(b);
    }
}

}  // namespace

bool canWriteWordCode(int32_t codeByteCount, int32_t w) {
    const int32_t v = w - 1;
    if (v < 0 || v >= maxWords) return false;
    int32_t digits[3] = {};
    const int n = wordCodeDigits(v, digits);
    // Each digit indexes the code bytes, so all must lie below their count. With 100 code bytes
    // word 1680 (digits 99, 79) can be written, but word 1681 (digits 100, 0) cannot.
    for (int i = 0; i < n; ++i) {
        if (digits[i] >= codeByteCount) return false;
    }
    return true;
}

void headerOptionBytes(int32_t& options, int& first, int& second) {
    // Capital marks require textOnly and bigram codes require a dictionary. The caller's value
    // changes too, so the encoder acts on what the header says.
    if ((options & textOnly) == 0) options &= ~capitalMarks;
    if ((options & useDictionary) == 0) options &= ~bigramCodes;
    const int32_t o = options;
    // For detectionStartOptions the bytes are 0x5B (dictionary, punctuation, text only, version 3)
    // and 0x30 (capitals, UTF-8). partialWords is not carried; it only steers how encodeWord picks
    // its output.
    first = ((o & useDictionary) ? optionADictionary : 0) +
            ((o & punctuationSpacing) ? optionAPunctuation : 0) +
            ((o & textOnly) ? optionATextOnly : 0) + (streamFormatVersion & optionAVersionMask);
    second = ((o & capitalMarks) ? optionBCapitals : 0) + ((o & utf8Fold) ? optionBUtf8 : 0);
}

int32_t encodeWrt(TextContext& text, const TextDetection& detection,
                  const SampleHistogram& charsetSample, FILE* in, FILE* out, int32_t n) {
    Encoder encoder(text, detection, charsetSample, in, out, n);
    return encoder.run();
}

}  // namespace lumox
