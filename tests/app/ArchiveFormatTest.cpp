// The archive's text part: the line reader, list lines and extraction paths.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/files/SafePath.h"

namespace lumox {
namespace {

using namespace std::literals;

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
    EXPECT_EQ(entry.name, "name\twith tab");
    EXPECT_EQ(parseListLine("5").name, "");
    EXPECT_EQ(parseListLine("-1\tError: over 2 GB").size, -1);
}

TEST(ArchiveFormat, OnlyLinesTheWriterMakesAreAccepted) {
    EXPECT_EQ(headerProblem("lumox -7"), nullptr);
    EXPECT_EQ(headerProblem("lumox -q"), nullptr);  // reads as level 4
    EXPECT_NE(headerProblem("lumox -"), nullptr);
    EXPECT_NE(headerProblem("lumox -45"), nullptr);
    const struct {
        std::string_view line;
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
        {"6\tq\0evil"sv, "the name holds the byte 0"},
        {"5\0\tx"sv, "the size is not a decimal number"},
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

TEST(StoredNames, ExtractionRefusesWhatNoFileCanBeAndKeepsFilesAndDirectoriesApart) {
    const std::string longest(NAME_MAX, 'c');
    const struct {
        std::vector<std::string> before;  // names admitted first, in list order
        std::string stored;
        std::string path;
        bool stripped;
        std::string refusal;
        int earlier;  // the entry stored before under this path, -1 for none
        StoredKind kind = StoredKind::file;
    } cases[] = {
        {{}, "a/b", "a/b", false, "", -1},
        {{}, "/etc/x", "etc/x", true, "", -1},
        {{}, "//x", "x", true, "", -1},
        {{}, "a/..b", "a/..b", false, "", -1},
        {{}, longest + "/" + longest, longest + "/" + longest, false, "", -1},
        {{}, "../x", "../x", false, "name leaves the current directory", -1},
        {{}, "a/../x", "a/../x", false, "name leaves the current directory", -1},
        {{}, "a/..", "a/..", false, "name leaves the current directory", -1},
        {{}, "/", "", true, "name leaves the current directory", -1},
        {{}, ".", ".", false, ". is not a file name", -1},
        {{}, "d/", "d/", false, "d/ is not a file name", -1},
        {{}, "d/.", "d/.", false, "d/. is not a file name", -1},
        {{}, "d/" + longest + "c", "d/" + longest + "c", false, "File name too long", -1},
        // One path, several spellings: the later ones are compared with the first.
        {{"f", "g"}, "./g", "./g", false, "", 1},
        {{"x/y"}, "/x//./y", "x//./y", true, "", 0},
        // What one name made a file, another cannot make a directory, and the other way round.
        {{"f"}, "f/g", "f/g", false, "f is not a directory", -1},
        {{"p//q"}, "p//q/r", "p//q/r", false, "p//q is not a directory", -1},
        {{"d/e/f"}, "d/e", "d/e", false, "d/e is not a regular file", -1},
        {{"d/e/f"}, "./d", "./d", false, "./d is not a regular file", -1},
        // Directories are listed after the names below them; an empty entry of an archive
        // without checksums is a directory where earlier names made one.
        {{"d/e"}, "d", "d", false, "", -1, StoredKind::directory},
        {{"f"}, "f", "f", false, "f is not a directory", -1, StoredKind::directory},
        {{"d/e"}, "d", "d", false, "", -1, StoredKind::emptyEntry},
        {{"d"}, "d", "d", false, "", 0, StoredKind::emptyEntry},
        // A refused name makes nothing.
        {{"h/"}, "h", "h", false, "", -1},
        {{"h/../i"}, "h", "h", false, "", -1},
    };
    for (const auto& c : cases) {
        StoredNames names;
        for (const std::string& name : c.before) names.admit(name);
        const NameVerdict v = names.admit(c.stored, c.kind);
        EXPECT_EQ(v.path, c.path) << c.stored;
        EXPECT_EQ(v.strippedRoot, c.stripped) << c.stored;
        EXPECT_EQ(v.refusal, c.refusal) << c.stored;
        EXPECT_EQ(v.storedBefore, c.earlier >= 0) << c.stored;
        if (c.earlier >= 0) {
            EXPECT_EQ(v.earlierEntry, static_cast<std::size_t>(c.earlier)) << c.stored;
        }
    }
}

}  // namespace
}  // namespace lumox
