// Constants of the word-replacing text transform: option bits, control bytes, stream header,
// dictionary file names and word-code layout. Archives depend on every value here.
#pragma once

#include <cstdint>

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

constexpr int32_t defaultFormatVersion = 3;
constexpr int maxCharset = 5;
constexpr int charsetCount = 6;

// Length field (4), option bytes (2), charset (1), the two suffix lengths (2); then the trailer.
constexpr int32_t streamFixedHeaderBytes = 9;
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

// Dictionary file names: prefix + suffix + ".dic".
constexpr const char* mainDictionaryPrefix = "temp_QNDR_dict";
constexpr const char* shortDictionaryPrefix = "temp_QNDR_dict_sh";
constexpr const char* dictionaryExtension = ".dic";
constexpr int32_t mainPrefixLength = 14;
constexpr int32_t shortPrefixLength = 17;
constexpr int32_t extensionLength = 4;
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
