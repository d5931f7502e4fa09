// The WRT decoder on hand-made streams: held spaces, marks, escapes, word codes, failures, and
// damaged streams that must never make it read or write out of bounds or run without end.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "text/WrtDecoder.h"

namespace lumox::test {
namespace {

// First option byte, at offset 4 of a stream, right after the four length bytes. The low bits hold
// the version: 0x4A is refused below as another version.
constexpr int headerA = 0x4B;          // useDictionary, textOnly, version 3
constexpr int headerASpaced = 0x5B;    // and punctuationSpacing
// Second option byte, at offset 5. 0x10 means punctuationSpacing in the first byte and utf8Fold
// here, so the two bytes must not be swapped in makeStream.
constexpr int headerBFolded = 0x10;    // utf8Fold
constexpr int headerBCapitals = 0x20;  // capitalMarks

// Word 1 of the test dictionary is "cat": its 1-byte code with no charset letters is 128.
const std::string cat(1, '\x80');

struct SymbolCase {
    const char* name;
    int a;
    int b;
    std::string symbols;
    std::string text;
};

// All cases share one harness, whose corruption flag and notes last from one decode to the next.
// Checking them once after the loop therefore covers every case.
TEST(WrtDecoder, SymbolsDecodeToTheirText) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"cat"}));
    // A space is held until the next symbol decides about it. With punctuationSpacing, " \b,"
    // holds the space, drops it at the 8 and writes only the comma; without that option the 8 is
    // plain text and all three bytes come out.
    const SymbolCase cases[] = {
        {"held space leaves with the next word", headerA, 0, "the " + cat, "the cat"},
        {"trailing spaces are all written", headerA, 0, "a   ", "a   "},
        {"backspace drops the held space", headerASpaced, 0, " \b,", ","},
        {"8 is a literal without spacing", headerA, 0, " \b,", " \b,"},
        {"no-space mark eats one space", headerA, 0, ",\x06 x", ",x"},
        {"no-space mark alone", headerA, 0, ",\x06x", ",x"},
        {"crlf mark", headerA, 0, "\x0E", "\r\n"},
        {"capital word", headerA, headerBCapitals, "@" + cat, "Cat"},
        {"upper run goes on into letters", headerA, headerBCapitals, "\x07" + cat + "s", "CATS"},
        {"upper run ends at a space", headerA, headerBCapitals, "\x07" + cat + " d", "CAT d"},
        {"escape with utf8Fold", headerA, headerBFolded, "\x0C\xC8", "\xC3\x88"},
        {"escape without", headerA, 0, "\x0C\xC8", "\xC8"},
        {"escaped mark", headerA, 0, "\x0C\x07", "\x07"},
        {"escape at the end flushes the held space", headerA, 0, "a \x0C", "a "},
        {"empty symbols", headerA, 0, "", ""},
    };
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = makeStream(c.a, c.b, 0, "", "1", c.symbols);
        // The limit of 100 is longer than any expected text, so decoding must stop by itself and
        // surplus output would show. The count includes the length, header and four tail bytes:
        // the one-symbol crlf case makes 15.
        const auto decoded = h.decode(stream, 100);
        EXPECT_EQ(decoded.bytes, c.text);
        EXPECT_EQ(decoded.counted, static_cast<int64_t>(stream.size()));
    }
    EXPECT_FALSE(h.text.streamCorrupt);
    EXPECT_EQ(h.messages(), "");
}

TEST(WrtDecoder, DictionaryWordsAreConvertedToTheTextCharset) {
    TextHarness h;
    // Charset 0 letter 0xE9 is written 0x82 in charset 1.
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"caf\xE9"}, {"\xC9", "\xE9", "\x90", "\x82"}));
    // Charset 1 is chosen by the third header byte. `cat` serves here only as the code byte 0x80,
    // which names this dictionary's single word.
    const std::string stream = makeStream(headerA, 0, 1, "", "1", cat + " \x0C\xE9");
    // The word is converted, the (escaped) literal 0xE9 is not.
    EXPECT_EQ(h.decode(stream, 100).bytes, "caf\x82 \xE9");
}

// In these cases a bad word code or header marks the context corrupt, while a dictionary that
// cannot be opened or a bad length ends the data without setting that flag.
struct FailureCase {
    const char* name;
    std::string stream;
    std::string text;  // what is decoded before the data end
    bool corrupt;      // "File is corrupted!" and streamCorrupt
    WrtDecodeFailure failure;
};

TEST(WrtDecoder, FailuresEndTheData) {
    // A bad word code writes nothing itself, and one more literal still comes out before the end:
    // "ab", 0x80, "cd" gives "abc". Some literals are split because a following hex digit would
    // join the \x escape. The last two streams pass their size, since their zero bytes would
    // otherwise end the string.
    const FailureCase cases[] = {
        {"no dictionary named: a code byte names nothing",
         makeStream(headerA, 0, 0, "", "",
                    "ab\x80"
                    "cd"),
         "abc", true, WrtDecodeFailure::badWordCode},
        {"word number past the held words",
         makeStream(headerA, 0, 0, "", "1",
                    "a\x81"
                    "b"),
         "ab", true, WrtDecodeFailure::badWordCode},
        {"missing dictionary", makeStream(headerA, 0, 0, "", "7", "abc"), "", false,
         WrtDecodeFailure::dictionary},
        {"suffix leaving the directory", makeStream(headerA, 0, 0, "", "/../1", "abc"), "", false,
         WrtDecodeFailure::dictionary},
        {"option bits no writer sets", makeStream(0xCB, 0, 0, "", "1", "abc"), "", true,
         WrtDecodeFailure::badHeader},
        {"other format version", makeStream(0x4A, 0, 0, "", "1", "abc"), "", true,
         WrtDecodeFailure::badHeader},
        {"charset above 5", makeStream(headerA, 0, 6, "", "1", "abc"), "", true,
         WrtDecodeFailure::badHeader},
        {"length shorter than the header", std::string("\0\0\0\x05\x4B\0\0\0\0\0\0\0\0", 13), "",
         false, WrtDecodeFailure::badLength},
        {"stream cut inside the header", std::string("\0\0\0\x20\x4B\0\0\x09", 8), "", false,
         WrtDecodeFailure::badLength},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new harness, because a corruption flag left by one case would cut
        // short the decoding of the next.
        TextHarness h;
        h.addFile("temp_QNDR_dict1.dic", dictionaryText({"cat"}));
        EXPECT_EQ(h.decode(c.stream, 100).bytes, c.text);
        EXPECT_EQ(h.text.streamCorrupt, c.corrupt);
        EXPECT_EQ(h.decoder.lastFailure(), c.failure);
        if (c.corrupt) {
            EXPECT_EQ(h.messages(), "streamCorrupted\n");
        }
        if (c.failure == WrtDecodeFailure::dictionary) {
            // With an empty short suffix, offset 8 holds the main suffix length and the suffix
            // starts at 9. For "/../1" the length is 5, and the note must show the suffix
            // unchanged inside the file name.
            const std::string suffix = c.stream.substr(9, static_cast<uint8_t>(c.stream[8]));
            EXPECT_EQ(h.messages(), "dictionaryNotOpened " + h.directory + "./temp_QNDR_dict" +
                                        suffix + ".dic\n");
        }
    }
}

TEST(WrtDecoder, AfterACorruptStreamLaterStreamsEndAfterTheirFirstOutput) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"cat"}));
    h.text.streamCorrupt = true;
    // The first output is a whole word, not one byte: the mark and the code give "Cat", and " and
    // more" is never reached. The flag was set by hand, so this also shows that starting the
    // decoder does not clear it.
    const std::string stream = makeStream(headerA, 0, 0, "", "1", "@" + cat + " and more");
    EXPECT_EQ(h.decode(stream, 100).bytes, "Cat");
    EXPECT_EQ(h.decoder.lastFailure(), WrtDecodeFailure::earlierCorruption);
}

// A small xorshift generator for the mutation test.
struct Random {
    // The state must start non-zero, because shifts and xors of zero stay zero for ever.
    uint32_t x;
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

TEST(WrtDecoder, DamagedStreamsStayInBounds) {
    TextHarness h;
    h.addFixtureDictionary();
    // The added tail brings in accented letters, a capital word, a line end and the bytes 0x0C and
    // 0x07, which are marks in the stream and so have to be escaped.
    const std::string source = readFile(testData("prose.txt")).substr(0, 6000) +
                               "\xC3\xA9t\xC3\xA9 CAF\xC3\x89 \x0C\x07 end.\r\n";
    const std::string stream = h.encodeDetected(source);
    ASSERT_EQ(h.decode(stream, source.size()).bytes, source);

    Random random{12345};
    // The fixed seed repeats the same damage in every run. Two rounds in three get their first ten
    // bytes back: length, options, charset, both suffix lengths and the one-byte suffix.
    for (int round = 0; round < 300; ++round) {
        std::string damaged = stream;
        const int edits = 1 + static_cast<int>(random.next() % 8);
        for (int e = 0; e < edits; ++e) {
            // The string is never empty here, so the remainder is defined and `at` is a valid
            // index. Cutting at `at` always shortens the string, and at 0 it leaves nothing.
            const std::size_t at = random.next() % damaged.size();
            switch (random.next() % 4) {
                case 0:
                    damaged[at] = static_cast<char>(random.next());
                    break;
                case 1:
                    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random.next() % 8)));
                    break;
                case 2:
                    damaged.resize(at);
                    break;
                default:
                    damaged.insert(at, 1, static_cast<char>(random.next()));
                    break;
            }
            // One byte is put back after a cut to nothing, as the next edit takes a remainder by
            // the size.
            if (damaged.empty()) damaged.push_back('\0');
        }
        // The header is damaged in a fraction of the rounds only; keep most of them decodable
        // so that the symbol decoding itself is exercised.
        if (round % 3 != 0) damaged.replace(0, 10, stream.substr(0, 10));
        TextContext& text = h.text;
        // Without this reset, the first corrupt round would make all later ones stop after their
        // first output.
        text.streamCorrupt = false;
        // The limit ends the loop even if the decoder keeps returning bytes. Damaged text has no
        // expected content, so only its size is checked: a 10-byte stream may give at most 256 *
        // 10 + 16 = 2576 bytes.
        const auto decoded = h.decode(damaged, 2 * source.size());
        // Output is bounded by what the symbols can produce: a word per code byte at most.
        EXPECT_LE(decoded.bytes.size(), 256 * damaged.size() + 16);
    }
}

}  // namespace
}  // namespace lumox::test
