// Constants of the word-replacing text transform: option bits, control bytes, stream header,
// dictionary file names and word-code layout. Archives depend on every value here.
#pragma once

#include <cstdint>
#include <string>

namespace lumox {

// Bits of TextContext::wrtOptions.
constexpr int32_t utf8Fold = 0x1;
constexpr int32_t bigramCodes = 0x2;  // carried by the header, never set when encoding
constexpr int32_t capitalMarks = 0x4;
constexpr int32_t punctuationSpacing = 0x8;
constexpr int32_t lineSpaces = 0x10;  // carried by the header, never set when encoding
constexpr int32_t textOnly = 0x40;
constexpr int32_t useDictionary = 0x80;
constexpr int32_t partialWords = 0x400;

// The options examineFile starts every detection from, and the floor detection always leaves.
constexpr int32_t detectionStartOptions = 0x4CD;
constexpr int32_t detectionFloorOptions = textOnly | useDictionary;

// Control bytes of the code stream.
constexpr int escapeByte = 12;
constexpr int capitalMark = 64;
constexpr int upperMark = 7;
constexpr int noSpaceMark = 6;
constexpr int backspaceMark = 8;
constexpr int crlfMark = 14;

// Header option byte A.
constexpr int optionABigram = 0x80;
constexpr int optionADictionary = 0x40;
constexpr int optionAUnused = 0x20;
constexpr int optionAPunctuation = 0x10;
constexpr int optionATextOnly = 0x08;
constexpr int optionALineSpaces = 0x04;
constexpr int optionAVersionMask = 0x03;
// Header option byte B.
constexpr int optionBCapitals = 0x20;
constexpr int optionBUtf8 = 0x10;
constexpr int optionBUnusedMask = 0xCF;

// The version every stream header carries; the decoder takes no other.
constexpr int32_t streamFormatVersion = 3;
// Charsets 0..maxCharset; the last replaces the dictionary's own letters (charset 0) with its
// lower-case line as the words are read, and is chosen only when no other scores at all.
constexpr int maxCharset = 5;
constexpr int replacementCharset = maxCharset;
constexpr int charsetCount = maxCharset + 1;

// Length field (4) and option bytes (2): the whole header of a stream without dictionary.
constexpr int32_t streamOptionHeaderBytes = 6;
// With a dictionary the charset (1) and the two suffix lengths (2) follow; then the suffixes.
constexpr int32_t streamFixedHeaderBytes = streamOptionHeaderBytes + 3;
// After the symbols: the 4-byte count of the bytes between them and itself.
constexpr int32_t streamTrailerBytes = 4;
// The smallest stream the writer produces: the fixed header, no suffixes, no symbols, trailer.
constexpr int32_t minimumStreamBytes = streamFixedHeaderBytes + streamTrailerBytes;

// Word numbers run from 1 to maxWords; codes have 1 to 3 digits of 128 code bytes each.
constexpr int32_t maxWords = 44880;
constexpr int32_t oneByteWords = 80;    // digits 0..79 as a whole code
constexpr int32_t twoByteWords = 3920;  // 80 + 48 * 80
constexpr int32_t threeByteFirstDigit = 112;
constexpr int32_t threeByteBlock = 2560;  // 32 second digits of 80 third digits
constexpr int32_t codeDigits = 128;
static_assert(twoByteWords == oneByteWords + 48 * 80);
static_assert(maxWords == twoByteWords + 16 * threeByteBlock);

// The digits of word index v (word number - 1, below maxWords): one digit below oneByteWords;
// two (a first digit of 80..111, a last below 80) below twoByteWords; else three (a first
// digit of 112..127, a middle of 80..127, a last below 80). A digit below oneByteWords ends a
// code. Returns the number of digits.
constexpr int wordCodeDigits(int32_t v, int32_t (&digits)[3]) {
    if (v < oneByteWords) {
        digits[0] = v;
        return 1;
    }
    if (v < twoByteWords) {
        digits[0] = oneByteWords + (v - oneByteWords) / oneByteWords;
        digits[1] = (v - oneByteWords) % oneByteWords;
        return 2;
    }
    const int32_t u = v - twoByteWords;
    digits[0] = threeByteFirstDigit + u / threeByteBlock;
    digits[1] = oneByteWords + (u % threeByteBlock) / oneByteWords;
    digits[2] = u % oneByteWords;
    return 3;
}

// The word index of a code's digits, as the decoder reads any stream: the inverse of
// wordCodeDigits, and defined (not always below maxWords) for digits no writer produces.
constexpr bool endsWordCode(int32_t digit) { return digit < oneByteWords; }
constexpr int32_t wordOfTwoDigits(int32_t d0, int32_t d1) {
    return oneByteWords * (d0 - oneByteWords) + d1 + oneByteWords;
}
constexpr int32_t wordOfThreeDigits(int32_t d0, int32_t d1, int32_t d2) {
    return threeByteBlock * (d0 - threeByteFirstDigit) + oneByteWords * (d1 - oneByteWords) + d2 +
           twoByteWords;
}

// Dictionary file names: prefix + suffix + ".dic".
constexpr const char* mainDictionaryPrefix = "temp_QNDR_dict";
constexpr const char* shortDictionaryPrefix = "temp_QNDR_dict_sh";
constexpr const char* dictionaryExtension = ".dic";
constexpr int32_t mainPrefixLength =
    static_cast<int32_t>(std::char_traits<char>::length(mainDictionaryPrefix));
constexpr int32_t shortPrefixLength =
    static_cast<int32_t>(std::char_traits<char>::length(shortDictionaryPrefix));
constexpr int32_t extensionLength =
    static_cast<int32_t>(std::char_traits<char>::length(dictionaryExtension));
constexpr const char* dictionaryPattern = "temp_QNDR_dict*.dic";

// The detector's sampling, as examineFile runs it.
constexpr int32_t detectionBlockSize = 10240;
constexpr int32_t detectionBlockCount = 5;
constexpr int32_t defaultMinPartialLength = 5;

// At most this many dictionary files take part in discovery.
constexpr int32_t maxDictionaryFiles = 255;
// Probe values of one dictionary file lie in [1500 i, 1500 i + 1500).
constexpr int32_t probeValueStride = 1500;
constexpr int32_t probeLinesPerFile = 250;

}  // namespace lumox
