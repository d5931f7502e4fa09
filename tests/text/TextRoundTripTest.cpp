// Encoding and decoding back through the fixture dictionary, with each file's own detection,
// as the filter's verification does: every byte comes back and every stream byte is counted.
#include <gtest/gtest.h>

#include "TextTestSupport.h"

namespace lumox::test {
namespace {

std::string controlText() {
    std::string text;
    const char controls[] = {6, 7, 8, 12, 14, 64};
    for (int i = 0; i < 400; ++i) {
        text += "Word";
        text.push_back(controls[i % 6]);
        text += (i % 5 == 0) ? " THE end.\n" : "x ";
        text.push_back(controls[(i * 7) % 6]);
        text.push_back(controls[(i * 3) % 6]);
    }
    return text;
}

TEST(TextRoundTrip, SmallTextsOfEveryKind) {
    struct Case {
        const char* name;
        std::string text;
    };
    std::string crlf;
    for (int i = 0; i < 200; ++i) crlf += "The Cat, and the DOG (of the house).\r\n";
    const Case cases[] = {
        {"empty", ""},
        {"one byte", "A"},
        {"latin-1 letters in utf-8",
         "Caf\xC3\xA9 \xC3\x89T\xC3\x89 na\xC3\xAFve \xC3\xBC\xC3\x9F "
         "the end.\n"},
        {"other utf-8 restarts", "the caf\xC3\xA9 \xE2\x80\x94 the end \xC3\xA9\n"},
        {"crlf", crlf},
        {"control bytes", controlText()},
        {"binary", randomBytes(20000, 3)},
        {"spaces at the end", "the end   "},
        {"punctuation at the end", "the end."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextHarness h;
        h.addFixtureDictionary();
        roundTrip(h, c.text);
    }
}

TEST(TextRoundTrip, Utf8FoldIsKeptOrDroppedByTheRestart) {
    TextHarness h;
    h.addFixtureDictionary();
    const std::string prose = "the cat of the house and to a man was in it. ";
    std::string latin;
    for (int i = 0; i < 40; ++i) latin += prose + "caf\xC3\xA9 ";
    EXPECT_EQ(roundTrip(h, latin).stream[5] & 0x10, 0x10);
    // A dash past the sample makes the encoder restart without folding.
    std::string late = latin;
    while (late.size() < 60000) late += latin;
    late += "\xE2\x80\x94 end\n";
    const RoundTrip restarted = roundTrip(h, late);
    EXPECT_EQ(restarted.stream[5] & 0x10, 0);
    EXPECT_EQ(restarted.options & utf8Fold, 0);
}

}  // namespace
}  // namespace lumox::test
