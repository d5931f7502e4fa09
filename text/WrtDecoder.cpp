// The WRT decoder: stream header, dictionary load, symbols.
#include "text/WrtDecoder.h"

#include <cstring>

#include "text/TextContext.h"

namespace lumox {

namespace {

// Capitalises c in charset k: ASCII, then the charset's upper-case line.
int capitalise(const WrtDictionary& d, int c, int k) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // Position 0 means that the byte is no small letter of charset k, and it is returned
    // unchanged.
    const int32_t p = d.lowerPosition[k][c];
    return p > 0 ? d.upperLetter[k][p] : c;
}

// Reads four bytes, highest first: 0, 0, 1, 44 give 300. At the end of the file the missing bytes
// count as 255, so the value means nothing once `ended` is set. The flag is never cleared here,
// which lets one flag serve several calls. Callers cast the result to uint32_t to keep values from
// 2^31 up positive.
int32_t readNumber(FileSource& source, bool& ended) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = source.get();
        if (c == EOF) ended = true;
        value = (value << 8) | static_cast<uint32_t>(c & 255);
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// Returns the next decoded byte, or -1 at the end. The first call reads the header; later ones
// hand out what the last step left in stepOutput, and run decodeStep until a step writes something
// once that is empty.
int WrtDecoder::nextSlow() {
    if (phase == Phase::notStarted) {
        stepFill = stepRead = 0;
        const bool started = startStream();
        phase = Phase::decoding;
        if (!started) {
            // Without its dictionary (or with a header no writer makes) the data end at once.
            symbol = -1;
            phase = Phase::finished;
            return -1;
        }
    }
    if (phase == Phase::decoding) {
        // The last step may have left bytes in the buffer. A held space is released behind them,
        // and the return at the bottom hands out the rest.
        if (symbol == -1) {
            putChar(-1);
            phase = Phase::finished;
        } else {
            // Leftover bytes must go out before another step, which resets both buffer positions.
            if (stepRead < stepFill) return stepOutput[stepRead++];
            const WrtDictionary& d = text.dictionary;
            while (symbol != -1) {
                // The common step, a plain literal with no case, space or fold to apply,
                // writes just that byte: hand it out without the step buffer.
                const int s = symbol;
                // A space has to go through decodeStep because it is held back. isCodeByte is not
                // asked here, so this shortcut relies on word code bytes being either 128 and
                // above or marked in mustEscape. The streamCorrupt test sends a corrupt run
                // through the check after decodeStep.
                if (s != ' ' && s < 128 && !heldSpace && !capitalNext &&
                    upperRun == UpperRun::off && !d.mustEscape[s] && !text.streamCorrupt) {
                    symbol = nextSymbol();
                    return s;
                }
                stepFill = stepRead = 0;
                decodeStep();
                // The flag belongs to the whole run, so it may come from an earlier stream;
                // failure is then still none and is set here. Although the phase is finished, the
                // loop goes on until a step writes something, and those bytes are the last ones
                // returned.
                if (text.streamCorrupt) {
                    if (failure == WrtDecodeFailure::none) {
                        failure = WrtDecodeFailure::earlierCorruption;
                    }
                    phase = Phase::finished;
                }
                if (stepRead < stepFill) return stepOutput[stepRead++];
            }
            // Reached when the last steps wrote nothing, as when the final symbol is a space: it
            // is still held and is released now.
            putChar(-1);
            phase = Phase::finished;
        }
    }
    return stepRead < stepFill ? stepOutput[stepRead++] : -1;
}

// Reads the header, loads the dictionary, fetches the trailer from the end and returns to the
// first symbol. On false, failure tells the reason. Only `corrupt` also raises the run-wide flag;
// a bad length or a dictionary that does not load leaves that flag alone.
bool WrtDecoder::startStream() {
    FileSource& file = *source;
    WrtDictionary& d = text.dictionary;
    symbol = -1;
    symbolsRead = symbolLimit = 0;
    auto corrupt = [&]() {
        tell(text.notes, TextNoteKind::streamCorrupted);
        text.streamCorrupt = true;
        failure = WrtDecodeFailure::badHeader;
        return false;
    };

    bool ended = false;
    const int64_t length = static_cast<uint32_t>(readNumber(file, ended));  // the whole stream
    const int a = file.get();
    const int b = file.get();
    if (a == EOF || b == EOF || ended) {
        failure = WrtDecodeFailure::badLength;
        return false;
    }
    // The writer sets useDictionary and textOnly, never bigramCodes, lineSpaces or the unused
    // bits, and writes version 3; anything else is no stream of ours.
    const int fixedA = optionABigram | optionADictionary | optionAUnused | optionATextOnly |
                       optionALineSpaces | optionAVersionMask;
    if ((a & fixedA) != (optionADictionary | optionATextOnly | streamFormatVersion) ||
        (b & optionBUnusedMask) != 0) {
        return corrupt();
    }
    options = partialWords;
    if (a & optionABigram) options |= bigramCodes;
    if (a & optionADictionary) options |= useDictionary;
    if (a & optionAPunctuation) options |= punctuationSpacing;
    if (a & optionATextOnly) options |= textOnly;
    if (a & optionALineSpaces) options |= lineSpaces;
    if (b & optionBCapitals) options |= capitalMarks;
    if (b & optionBUtf8) options |= utf8Fold;
    foldOutput = (options & utf8Fold) != 0;
    useWords = (options & useDictionary) != 0;

    std::string shortSuffix, mainSuffix;
    int64_t headerLength = streamOptionHeaderBytes;
    if (useWords) {
        const int sel = file.get();
        const int shortLength = file.get();
        // A missing length byte is -1, which makes the loop run zero times; the check after both
        // suffixes catches it, along with an end of file inside a suffix.
        for (int i = 0; i < shortLength; ++i) shortSuffix.push_back(static_cast<char>(file.get()));
        const int mainLength = file.get();
        for (int i = 0; i < mainLength; ++i) mainSuffix.push_back(static_cast<char>(file.get()));
        // The length must cover the header and the trailer, or the seek to the trailer below would
        // land inside the header.
        if (sel == EOF || shortLength == EOF || mainLength == EOF || file.ended() ||
            length < streamFixedHeaderBytes + shortLength + mainLength + streamTrailerBytes) {
            failure = WrtDecodeFailure::badLength;
            return false;
        }
        // The charset number indexes the letter tables for every later symbol, so it is checked
        // before it is stored.
        if (sel > maxCharset) return corrupt();
        d.selectedCharset = sel;
        headerLength = streamFixedHeaderBytes + shortLength + mainLength;
    } else if (length < headerLength + streamTrailerBytes) {
        failure = WrtDecodeFailure::badLength;
        return false;
    }

    const std::string base = text.dictionaryBase();
    const std::string mainPath = base + mainDictionaryPrefix + mainSuffix + dictionaryExtension;
    const std::string shortPath = base + shortDictionaryPrefix + shortSuffix + dictionaryExtension;
    // A suffix naming another directory is no dictionary of ours: it opens nothing.
    auto inDirectory = [](const std::string& suffix) {
        return suffix.find('/') == std::string::npos;
    };
    bool loaded = false;
    if (!inDirectory(mainSuffix) || !inDirectory(shortSuffix)) {
        tell(text.notes, TextNoteKind::dictionaryNotOpened,
             inDirectory(mainSuffix) ? shortPath : mainPath);
    } else if (useWords) {
        // An empty suffix means that the stream uses no dictionary of that kind, which is passed
        // on as null.
        loaded = d.loadDictionary(mainSuffix.empty() ? nullptr : &mainPath,
                                  shortSuffix.empty() ? nullptr : &shortPath, nullptr, options,
                                  text.notes);
    } else {
        loaded = d.loadDictionary(nullptr, nullptr, nullptr, options, text.notes);
    }
    if (!loaded) {
        failure = WrtDecodeFailure::dictionary;
        return false;
    }

    file.seek(length - streamTrailerBytes);
    const int64_t trailer =
        static_cast<uint32_t>(readNumber(file, ended));  // bytes between symbols and trailer
    // This bound keeps symbolLimit from going below 0. If header and trailer take 20 of 100 bytes,
    // a trailer value of 30 leaves 50 symbols, and one above 80 is refused.
    if (ended || trailer > length - headerLength - streamTrailerBytes) return corrupt();
    file.seek(headerLength);
    // Everything but the symbols is counted here at once; together with symbolLimit it makes up
    // the stream's length.
    bytesCounted += trailer + streamTrailerBytes + headerLength;
    symbolLimit = length - headerLength - streamTrailerBytes - trailer;
    heldSpace = false;
    capitalNext = false;
    upperRun = UpperRun::off;
    // Decoding works one symbol ahead: `symbol` holds the next one not yet handled, or -1 when
    // none is left.
    symbol = symbolLimit > 0 ? nextSymbol() : -1;
    return true;
}

// Handles `symbol` and the symbols that belong to it, writing any number of bytes, none included.
// Every path must leave `symbol` at the next unhandled one, or nextSlow would decode the same
// symbol again.
void WrtDecoder::decodeStep() {
    const WrtDictionary& d = text.dictionary;
    int s = symbol;
    if (useWords && d.isCodeByte[s]) {
        // The end of the symbols, -1, counts as digit 0 so that it never indexes the table.
        auto digitOf = [&](int byte) { return byte < 0 ? 0 : d.codeDigit[byte]; };
        const int32_t d0 = d.codeDigit[s];
        int32_t w = d0;
        // A word code takes one to three bytes. Reading stops at the first digit that ends a code,
        // and after the third in any case.
        if (!endsWordCode(d0)) {
            s = nextSymbol();
            const int32_t d1 = digitOf(s);
            if (endsWordCode(d1)) {
                w = wordOfTwoDigits(d0, d1);
            } else {
                s = nextSymbol();
                w = wordOfThreeDigits(d0, d1, digitOf(s));
            }
        }
        // w counts from 0 and word numbers from 1: with 100 words held, w = 99 names the last word
        // and w = 100 is refused.
        if (w < 0 || w + 1 > d.heldWords()) {
            // The code writes nothing; decoding ends after the next step that writes a byte.
            tell(text.notes, TextNoteKind::streamCorrupted);
            text.streamCorrupt = true;
            failure = WrtDecodeFailure::badWordCode;
        } else {
            const int32_t number = w + 1;
            const int32_t n = d.wordLength(number);
            const uint8_t* word = d.wordText(number);
            // The word is copied because the case changes below must not alter the dictionary's
            // own text.
            for (int32_t i = 0; i < n; ++i) wordBuffer[i] = word[i];
            if (capitalNext) {
                capitalNext = false;
                // Dictionary words are spelled in charset 0, so capitals are made there, before
                // the change to the selected charset.
                if (n > 0) wordBuffer[0] = static_cast<uint8_t>(capitalise(d, wordBuffer[0], 0));
            }
            // Unlike capitalNext, the run is not ended by a word, so it can cover several in a
            // row.
            if (upperRun != UpperRun::off) {
                for (int32_t i = 0; i < n; ++i) {
                    wordBuffer[i] = static_cast<uint8_t>(capitalise(d, wordBuffer[i], 0));
                }
            }
            const int sel = d.selectedCharset;
            if (sel == 0 && !foldOutput && n > 0 && wordBuffer[0] != ' ') {
                // Charset 0 without folding: the word's bytes (all above 0x20) go out as they
                // are, after the held space, which the first byte releases.
                if (heldSpace) {
                    stepOutput[stepFill++] = ' ';
                    heldSpace = false;
                }
                std::memcpy(stepOutput.data() + stepFill, wordBuffer.data(),
                            static_cast<std::size_t>(n));
                stepFill += n;
                symbol = nextSymbol();
                return;
            }
            for (int32_t i = 0; i < n; ++i) {
                int c = wordBuffer[i];
                if (sel > 0) {
                    // A letter keeps its position and its case: small letter 3 of charset 0
                    // becomes small letter 3 of the selected one. Bytes in neither table, such as
                    // plain ASCII letters outside the charset lines, stay as they are.
                    if (const int32_t p = d.lowerPosition[0][c]; p > 0) {
                        c = d.lowerLetter[sel][p];
                    } else if (const int32_t q = d.upperPosition[0][c]; q > 0) {
                        c = d.upperLetter[sel][q];
                    }
                }
                putChar(c);
            }
        }
        symbol = nextSymbol();
        return;
    }
    if (d.mustEscape[s]) {
        switch (s) {
            // The symbol after the escape is written as it is, even if it is a mark or a code
            // byte. If the symbols end here, putChar gets -1 and only releases a held space.
            case escapeByte: {
                capitalNext = false;
                upperRun = UpperRun::off;
                putChar(nextSymbol());
                symbol = nextSymbol();
                return;
            }
            // Drops the space before it, which is why putChar holds one back: "a", space, this
            // mark and "," give "a,".
            case backspaceMark:
                heldSpace = false;
                symbol = nextSymbol();
                return;
            case crlfMark:
                putChar('\r');
                // The line feed goes through literal, which ends an upper-case run, uses up a
                // pending capital and reads the next symbol.
                literal('\n');
                return;
            case capitalMark:
                capitalNext = true;
                upperRun = UpperRun::off;
                symbol = nextSymbol();
                return;
            case upperMark:
                upperRun = UpperRun::armed;
                symbol = nextSymbol();
                return;
            // A space directly after this mark is swallowed; any other symbol is kept for the next
            // step.
            case noSpaceMark: {
                capitalNext = false;
                upperRun = UpperRun::off;
                const int t = nextSymbol();
                symbol = t == ' ' ? nextSymbol() : t;
                return;
            }
            default:
                break;
        }
    }
    literal(s);
}

// Writes one symbol with the pending case applied. After an upper mark, "ab.c" gives "AB.c",
// because the first byte that is no small letter ends the run. A pending capital is used up by any
// literal: after a capital mark, ".a" stays ".a".
void WrtDecoder::literal(int s) {
    const WrtDictionary& d = text.dictionary;
    const int sel = d.selectedCharset;
    if (upperRun != UpperRun::off) {
        if (upperRun == UpperRun::armed) upperRun = UpperRun::inside;
        // Literals are already in the selected charset, so its tables are used here and not those
        // of charset 0.
        if ((s >= 'a' && s <= 'z') || d.lowerPosition[sel][s] > 0) {
            s = capitalise(d, s, sel);
        } else {
            upperRun = UpperRun::off;
        }
    } else if (capitalNext) {
        capitalNext = false;
        s = capitalise(d, s, sel);
    }
    putChar(s);
    symbol = nextSymbol();
}

// Holds back the latest space until the next byte is known. For "a", two spaces and "b", the
// second space writes one and leaves one held, which goes out before "b".
void WrtDecoder::putChar(int c) {
    if (!heldSpace && c == ' ') {
        heldSpace = true;
        return;
    }
    if (heldSpace) {
        writeByte(' ');
        if (c == ' ') return;
        heldSpace = false;
    }
    // -1 stands for the end: it releases a held space and writes nothing itself.
    if (c == -1) return;
    writeByte(c);
}

}  // namespace lumox
