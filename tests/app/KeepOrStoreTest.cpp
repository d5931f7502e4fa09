// Which files keep the text transform: text does, binaries and compressed data are stored
// plainly, a store archive never holds more than a file's bytes and its FileType byte, and
// every kind restores at the store, fast and default levels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/archive/ArchiveTrailer.h"
#include "support/Archiver.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

struct Fixture {
    const char* name;
    std::string bytes;
    int fileType;           // the FileType byte stored at level 0
    bool transformedAbove;  // whether levels 1 to 9 keep the transformed form
};

// An ELF header (64-bit, little-endian, x86-64 executable) and the zero padding up to the
// first section, as linkers lay programs out.
std::string elfHeaderWithZeros() {
    std::string bytes(4096, '\0');
    const char header[] =
        "\x7f"
        "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0\x01\0\0\0\x40\x10";
    bytes.replace(0, sizeof header - 1, header, sizeof header - 1);
    bytes.replace(64, 56, randomBytes(56, 5));  // a program header
    return bytes;
}

const char* const cFragment =
    "/* Reads the next line into the buffer and returns its length, or -1 at the end. */\n"
    "static int read_line(FILE *in, char *buffer, int size) {\n"
    "    int n = 0;\n"
    "    for (int c = getc(in); c != EOF && c != '\\n'; c = getc(in)) {\n"
    "        if (n + 1 < size) buffer[n++] = (char)c;\n"
    "    }\n"
    "    buffer[n] = '\\0';\n"
    "    return n == 0 && feof(in) ? -1 : n;\n"
    "}\n";

// A gettext catalogue: a header and two tables of (length, offset) pairs in 32-bit
// little-endian words, then English message ids and their German translations, each ended by
// a NUL. Its transformed form is 0.77 of it, yet the small numbers of its tables (3% of its
// bytes are control bytes) mark it as binary, and at level 4 it is coded smaller plainly.
std::string germanCatalogue() {
    const std::vector<std::pair<std::string, std::string>> messages{
        {"Could not find the file you asked for, so look at the name again and try once more",
         "Datei nicht gefunden"},
        {"Do you want to write over the old file with the new one, or keep both of them",
         "Alte Datei ersetzen?"},
        {"Each line must end with a new line mark before the next line can start",
         "Zeilenende fehlt"},
        {"Read the help page to learn more about all of these and how to use them", "Siehe Hilfe"},
        {"The name of the file is too long to be used here, so give it a name that is short",
         "Name zu lang"},
        {"The number you gave is too large for this part of the form, so make it small",
         "Zahl zu gross"},
        {"There is no more room on the page for this line, so the rest of it will go to the "
         "next page",
         "Kein Platz mehr"},
        {"This word is not in the list of words that you can use in a name", "Wort unbekannt"},
    };
    std::string bytes;
    const auto word = [&bytes](std::size_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
    };
    const std::size_t count = messages.size();
    const std::size_t idTable = 28;
    const std::size_t translationTable = idTable + 8 * count;
    std::size_t offset = translationTable + 8 * count;
    for (const std::size_t field : {std::size_t{0x950412de}, std::size_t{0}, count, idTable,
                                    translationTable, std::size_t{0}, offset})
        word(field);
    std::string strings;
    for (const bool translation : {false, true}) {
        for (const auto& [id, text] : messages) {
            const std::string& s = translation ? text : id;
            word(s.size());
            word(offset);
            offset += s.size() + 1;
            strings += s;
            strings += '\0';
        }
    }
    return bytes + strings;
}

// The same dictionary word beginning every line: 0.61 of it transformed, but the detector skips
// the byte after a line feed, so its sample holds no probe word and it has no prose to gain on.
std::string numberedLines() {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += "number " + std::to_string(i) + "\n";
    return bytes;
}

std::vector<Fixture> fixtures() {
    return {
        {"random.bin", randomBytes(3000, 7), 0, false},
        {"english.txt.gz", readFile(testData("english.txt.gz")), 0, false},
        {"program.elf", elfHeaderWithZeros(), 0, false},
        {"english.txt", readFile(testData("english.txt")), 4, true},
        // Smaller transformed, but by too little to pay once the model codes it.
        {"fragment.c", cFragment, 4, false},
        {"de.mo", germanCatalogue(), 4, false},
        {"lines.txt", numberedLines(), 4, false},
    };
}

std::vector<NamedFile> namedFiles(const std::vector<Fixture>& fixtures) {
    std::vector<NamedFile> files;
    for (const Fixture& f : fixtures) files.emplace_back(f.name, f.bytes);
    return files;
}

TEST(TransformPayoff, StoreKeepsTheTransformOnlyWhereItIsSmaller) {
    Archiver archiver;
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const std::string archive = archiver.roundTrip(0, namedFiles({f})).archive;
        // Level 0 data: the FileType byte, then the file's bytes or its shorter transformed form;
        // after them the checksum trailer of one file.
        const std::size_t start = archive.find('\x1A') + 1;
        const std::string data = archive.substr(start, archive.size() - trailerLength(1) - start);
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data[0], f.fileType);
        EXPECT_LE(data.size(), f.bytes.size() + 1);
        if (f.fileType == 0) {
            EXPECT_TRUE(data.substr(1) == f.bytes);
        }
    }
}

class TransformPayoffLevels : public ::testing::TestWithParam<int> {};

TEST_P(TransformPayoffLevels, EveryKindRestoresTogether) {
    Archiver archiver;
    const std::string out = archiver.roundTrip(GetParam(), namedFiles(fixtures())).run.out;
    // A kept transform shows as "-> SIZE (text) " on the file's line.
    for (const Fixture& f : fixtures()) {
        const std::size_t line = out.find(std::string("\tsrc/") + f.name + ": ");
        ASSERT_NE(line, std::string::npos) << f.name << " in " << out;
        const std::string text = out.substr(line, out.find('\n', line) - line);
        EXPECT_EQ(text.find(" (text) ") != std::string::npos, f.transformedAbove) << text;
    }
}

// Level 4 through the full model as well: the payoff rule depends on the level. Seconds, but in
// the quick run.
INSTANTIATE_TEST_SUITE_P(Levels, TransformPayoffLevels, ::testing::Values(1, 4));

}  // namespace
}  // namespace lumox::test
