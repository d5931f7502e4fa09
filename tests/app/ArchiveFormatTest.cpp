// The archive's text part: the line reader, list lines and extraction paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/archive/ArchiveFormat.h"
#include "app/files/SafePath.h"

namespace lumox {
namespace {

// All lines readLine returns for `bytes`, "<null>" for a null.
std::vector<std::string> readAll(const std::string& bytes, bool keepUnterminated = false) {
    FILE* in = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::rewind(in);
    LineReader reader;
    std::vector<std::string> lines;
    for (;;) {
        const char* line = reader.readLine(in, keepUnterminated);
        if (line == nullptr) break;
        lines.emplace_back(line);
    }
    std::fclose(in);
    return lines;
}

TEST(LineReader, StopsAtLineFeedTerminatorAndEnd) {
    const struct {
        std::string bytes;
        bool keep;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\n", false, {"a", "b"}},
        {"a\nrest", false, {"a"}},         // an unterminated last line is lost...
        {"a\nrest", true, {"a", "rest"}},  // ...unless asked for
        {"a\n\x1a"
         "b\n",
         false,
         {"a"}},
        {"a\nb\x1a", true, {"a"}},  // 0x1A always loses the line it ends
        {"\n\n", false, {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(readAll(c.bytes, c.keep), c.lines) << c.bytes;
}

TEST(LineReader, KeepsAtMost511Characters) {
    const std::string full(511, 'x');
    // Exactly 511 characters and a CR LF read as one line.
    EXPECT_EQ(readAll(full + "\r\n"), std::vector<std::string>{full});
    // A 512th ordinary byte is dropped and ends the line; the rest is the next line.
    EXPECT_EQ(readAll(full + "yz\n"), (std::vector<std::string>{full, "z"}));
}

TEST(ArchiveFormat, HeaderLevelAndListLines) {
    EXPECT_EQ(levelOfHeader("lumox -7"), 7);
    EXPECT_EQ(levelOfHeader("lumox -q"), 4);
    const ListEntry entry = parseListLine("  123\tname\twith tab");
    EXPECT_EQ(entry.size, 123);
    EXPECT_STREQ(entry.name, "name\twith tab");
    EXPECT_STREQ(parseListLine("5").name, "");
    EXPECT_EQ(parseListLine("-1\tError: over 2 GB").size, -1);
}

TEST(ArchiveFormat, OnlyLinesTheWriterMakesAreAccepted) {
    EXPECT_EQ(headerProblem("lumox -7"), nullptr);
    EXPECT_EQ(headerProblem("lumox -q"), nullptr);  // reads as level 4
    EXPECT_NE(headerProblem("lumox -"), nullptr);
    EXPECT_NE(headerProblem("lumox -45"), nullptr);
    const struct {
        const char* line;
        const char* problem;  // null: accepted
    } cases[] = {
        {"0\tempty", nullptr},
        {"2147483647\tlargest", nullptr},
        {"12\tname\twith tab", nullptr},
        {"-1\tError: over 2 GB", "the size is negative"},
        {"+5\tx", "the size is not a decimal number"},
        {" 5\tx", "the size is not a decimal number"},
        {"5x\tx", "the size is not a decimal number"},
        {"\tx", "the size is not a decimal number"},
        {"12345678901\tx", "the size is too large"},
        {"2147483648\tx", "the sizes total 2 gigabytes or more"},
        {"5", "the line has no tab"},
        {"5 x", "the size is not a decimal number"},
        {"5\t", "the name is empty"},
    };
    for (const auto& c : cases) {
        int64_t total = 0;
        const char* problem = listLineProblem(c.line, total);
        EXPECT_STREQ(problem, c.problem) << c.line;
    }
    // The total runs across lines.
    int64_t total = 0;
    EXPECT_EQ(listLineProblem("2000000000\ta", total), nullptr);
    EXPECT_STREQ(listLineProblem("147483648\tb", total), "the sizes total 2 gigabytes or more");
}

TEST(ArchiveFormat, NamesTheListCannotHold) {
    EXPECT_EQ(nameRefusal("plain name", 5), nullptr);
    EXPECT_NE(nameRefusal("a\rb", 5), nullptr);
    EXPECT_NE(nameRefusal("a\nb", 5), nullptr);
    EXPECT_NE(nameRefusal("a\x1a"
                          "b",
                          5),
              nullptr);
    EXPECT_EQ(nameRefusal(std::string(509, 'n'), 5), nullptr);   // "5\t" + 509 = 511
    EXPECT_NE(nameRefusal(std::string(509, 'n'), 10), nullptr);  // 512
}

TEST(SafePath, NamesStayInsideTheCurrentDirectory) {
    const struct {
        std::string stored;
        std::string path;
        bool stripped;
        bool refused;
    } cases[] = {
        {"a/b", "a/b", false, false},      {"/etc/x", "etc/x", true, false},
        {"//x", "x", true, false},         {"../x", "../x", false, true},
        {"a/../x", "a/../x", false, true}, {"a/..", "a/..", false, true},
        {"a/..b", "a/..b", false, false},  {"/", "", true, true},
    };
    for (const auto& c : cases) {
        const ExtractionPath p = extractionPath(c.stored);
        EXPECT_EQ(p.path, c.path) << c.stored;
        EXPECT_EQ(p.strippedRoot, c.stripped) << c.stored;
        EXPECT_EQ(p.refused, c.refused) << c.stored;
    }
}

}  // namespace
}  // namespace lumox
