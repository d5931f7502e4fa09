// The dictionary line readers: where each one ends a line, which archives depend on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "text/DictionaryFiles.h"

namespace lumox {
namespace {

FILE* streamOf(const std::string& bytes) {
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

std::string restOf(FILE* file) {
    const std::vector<uint8_t> rest = readRest(file);
    std::fclose(file);
    return std::string(rest.begin(), rest.end());
}

TEST(DictionaryFiles, LineReadersEndWhereTheFormatSays) {
    const struct {
        const char* name;
        std::string input;
        void (*read)(FILE*);
        std::string rest;
    } cases[] = {
        {"count line", " -12 words\r\nnext", skipCountLine, "next"},
        // An empty first line is white space before the number: the next line goes with it.
        {"empty count line", "\nabc\nnext", skipCountLine, "next"},
        {"text line, CR LF", "abc\r\nnext", skipTextLine, "next"},
        {"empty text line", "\nnext", skipTextLine, "next"},
        // A charset line also ends at a space; only a CR takes the byte after it.
        {"charset line ends at a space", "ab c\n", [](FILE* f) { readCharsetLine(f); }, "c\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* file = streamOf(c.input);
        c.read(file);
        EXPECT_EQ(restOf(file), c.rest);
    }
}

TEST(DictionaryFiles, CharsetAndTextLines) {
    FILE* file = streamOf("AB\x80z\r\nword one\nlast");
    EXPECT_EQ(readCharsetLine(file), "AB\x80z");
    std::string line;
    ASSERT_TRUE(readTextLine(file, line));
    EXPECT_EQ(line, "word one");
    // A last line without its line end is not a line.
    EXPECT_FALSE(readTextLine(file, line));
    std::fclose(file);
}

}  // namespace
}  // namespace lumox
