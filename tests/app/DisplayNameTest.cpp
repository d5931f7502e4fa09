// Names are shown with their control bytes escaped, and a name line from standard input is
// taken whole or refused whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/cli/DisplayName.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

TEST(DisplayName, ControlBytesAreEscaped) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\a\t\x7f\x1f ~", "\\x07\\x09\\x7f\\x1f ~"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 is printable
        {"back\\slash", "back\\slash"},
        // C1 controls: CSI (0x9B) acts as ESC [ does, on a terminal of 8-bit characters and in
        // UTF-8 (U+009B) alike; a byte of 0x80..0x9F inside a UTF-8 character is none.
        {"\x9b[2J", "\\x9b[2J"},
        {"\xc2\x9b[2J", "\\xc2\\x9b[2J"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
        {"caf\xe9", "caf\xe9"},              // Latin-1: no control
        {"\xe2\x9b!", "\xe2\\x9b!"},         // a cut character
        {"\xed\xa0\x80", "\xed\xa0\\x80"},   // a surrogate is no character
        {"\xe0\x80\x9b", "\xe0\\x80\\x9b"},  // nor an overlong form
    };
    for (const auto& c : cases) EXPECT_EQ(displayName(c.name), c.shown) << c.shown;
}

// No byte of the output below 32 but the line feed, the tab and the progress counter's
// backspaces.
bool terminalSafe(const std::string& out) {
    for (const char c : out) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 32 && c != '\n' && c != '\t' && c != '\b') || byte == 127) return false;
    }
    return true;
}

TEST(DisplayName, NamesReachTheTerminalEscapedInEveryLine) {
    ScratchDir dir;
    installFixtureDictionary(dir.path());
    const std::string hostile = "title\x1b]0;owned\a";
    writeFile(dir / hostile, "MZ");
    const RunResult created = runLumox({"-0", "a.lmx", hostile, "gone\x1b[2J"}, dir.path());
    EXPECT_EQ(created.status, 1);
    EXPECT_EQ(created.err, "gone\\x1b[2J: No such file or directory\n");
    EXPECT_NE(created.out.find("2\ttitle\\x1b]0;owned\\x07:  ->    3   \n"), std::string::npos)
        << created.out;
    EXPECT_TRUE(terminalSafe(created.out + created.err));

    // Extraction: the per-file line, and a message naming a file that cannot be made.
    std::filesystem::remove(dir / hostile);
    std::filesystem::create_symlink("elsewhere", dir / hostile);
    const RunResult extracted = runLumox({"a.lmx"}, dir.path());
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.err,
              "lumox: title\\x1b]0;owned\\x07: title\\x1b]0;owned\\x07 is a symbolic link, not "
              "extracted\n");
    EXPECT_TRUE(terminalSafe(extracted.out + extracted.err));

    // The text layer's notes name dictionary paths, which hold the program's directory.
    writeFile(dir / "story.txt", readFile(testData("english.txt")));
    ASSERT_EQ(runLumox({"-0", "t.lmx", "story.txt"}, dir.path()).status, 0);
    std::filesystem::remove(dir / "story.txt");
    const std::string bin = dir / "bin\x1b";
    std::filesystem::create_directory(bin);
    copyFile(lumoxBinary(), bin + "/lumox");
    std::filesystem::permissions(bin + "/lumox", std::filesystem::perms::owner_all);
    const RunResult noted = runProgram({bin + "/lumox", "t.lmx"}, dir.path());
    EXPECT_NE(noted.out.find("Can't open dictionary " + dir.path() + "/bin\\x1b/./temp_QNDR_dict1"),
              std::string::npos)
        << noted.out;
    EXPECT_TRUE(terminalSafe(noted.out + noted.err));
}

TEST(DisplayName, AnOverlongNameLineIsRefusedWholeNeverSplit) {
    ScratchDir dir;
    installFixtureDictionary(dir.path());
    // Before, the 512th character began a second name: this file would have been stored.
    const std::string head(511, 'n');
    const std::string tail = "tail";
    writeFile(dir / tail, "MZ unrelated");
    writeFile(dir / "ok", "MZ");
    const RunResult r = runLumox({"-0", "a.lmx"}, dir.path(), head + tail + "\nok\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, head + tail + ": File name too long\n");
    // Only ok is stored: its list line and data, then the checksums of one file.
    const std::string archive = withoutChecksums(readFile(dir / "a.lmx"), 1);
    EXPECT_EQ(archive, std::string("lumox -0\r\n2\tok\r\n\x1a\x02MZ", 20));
}

}  // namespace
}  // namespace lumox::test
