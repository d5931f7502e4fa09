// The program as a user meets it: exact output, status and archive bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "app/archive/ArchiveTrailer.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

const std::string usage =
    "lumox archiver\n"
    "\n"
    "To compress:\n"
    "  lumox -level archive files... (archive will be created)\n"
    "or (Windows):\n"
    "  dir/b | lumox archive  (file names read from input)\n"
    "\n"
    "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
    "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
    "level -4 is default\n"
    "\n"
    "To extract or compare:\n"
    "  lumox archive  (extracts to stored names)\n"
    "\n"
    "To view contents: more < archive\n"
    "\n";

// The last list line: the checksum trailer follows the coded data.
const std::string mark = "-1\t(checksums follow the data)\r\n";
// The checksum trailer after the coded data: three 0xFF bytes, its magic and version, then 41
// bytes and 21 per file.
const std::string trailerStart("\xFF\xFF\xFFLXCK\x01", 8);
std::size_t trailerSize(std::size_t files) { return trailerLength(files); }

// The statistics line without its timing part, which varies from run to run.
std::string withoutTiming(const std::string& out) {
    static const std::regex timing(R"( \([0-9.]+ bpc\) in [0-9.]+ sec \([0-9.]+ KB/sec\), \d+ Kb)");
    return std::regex_replace(out, timing, " (TIMING)");
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { installFixtureDictionary(dir.path()); }
    RunResult lumox(const std::vector<std::string>& args, const std::string& input = "") {
        return runLumox(args, dir.path(), input);
    }
    std::string file(const std::string& name) { return readFile(dir / name); }
    void put(const std::string& name, const std::string& bytes) { writeFile(dir / name, bytes); }

    ScratchDir dir;
};

TEST_F(CommandLine, NoArgumentPrintsUsage) {
    const RunResult r = lumox({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
}

TEST_F(CommandLine, OptionWithoutArchivePrintsUsageAndFails) {
    const RunResult r = lumox({"-3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
}

TEST_F(CommandLine, BadOptions) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-x", "a.lmx", "x"}, "Bad option -x (use -0 to -9)\n"},
        {{"-\x81", "a.lmx", "x"}, "Bad option -  (use -0 to -9)\n"},
        // A level is one digit: zstd's -19 and a digit with a letter are no level 1.
        {{"-19", "a.lmx", "x"}, "Bad option -19 (use -0 to -9)\n"},
        {{"-1e", "a.lmx", "x"}, "Bad option -1e (use -0 to -9)\n"},
        {{"a.lmx", "-4x", "x"}, "Bad option -4x (use -0 to -9)\n"},
        {{"a.lmx", "x", "-z"}, "Bad option -z (use -0 to -9)\n"},
        // A second level, or an option in the archive's place, makes no archive named "-2".
        {{"-1", "-2", "a.lmx", "x"}, "lumox: the level is given twice: -1 and -2\n"},
        {{"-0", "-C", "x"}, "lumox: no archive named (see lumox --help)\n"},
        {{"-0", "-Tx", "x"}, "lumox: option -T needs a number of threads (0: as many as fit)\n"},
    };
    put("x", "abc");
    for (const auto& c : cases) {
        const std::string line = ::testing::PrintToString(c.args);
        const RunResult r = lumox(c.args);
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.err, c.message) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(treeEntries(dir.path()), (std::vector<std::string>{"temp_QNDR_dict1.dic", "x"}))
            << line;
    }
}

// Options go before or after the archive's name, as tar and zpaq users put them; "--" makes
// every argument after it a name.
TEST_F(CommandLine, OptionsAfterTheArchiveName) {
    put("m.exe", "MZ");
    put("-n", "MZ dash");
    std::filesystem::create_directory(dir / "out");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"a.lmx", "-0", "m.exe"}, 0, "2\tm.exe:  ->    3   \n2 -> 120 (TIMING)\n"},
        {{"a.lmx", "--test"}, 0, "2\tm.exe: tested     \n120 -> 2 (TIMING)\n"},
        {{"a.lmx", "-t"}, 0, "2\tm.exe: tested     \n120 -> 2 (TIMING)\n"},
        {{"a.lmx", "-C", "out"}, 0, "2\tm.exe: extracted  \n120 -> 2 (TIMING)\n"},
        {{"-l", "a.lmx"}, 0, "2  m.exe\n"},
        {{"-0", "--", "-d.lmx", "-n"}, 0, "7\t-n:  ->    8   \n7 -> 122 (TIMING)\n"},
        {{"-0", "b.lmx", "--", "-n"}, 0, "7\t-n:  ->    8   \n7 -> 122 (TIMING)\n"},
        {{"-0", "c.lmx", "./-n"}, 0, "7\t./-n:  ->    8   \n7 -> 124 (TIMING)\n"},
    };
    for (const auto& c : cases) {
        const std::string line = ::testing::PrintToString(c.args);
        const RunResult r = lumox(c.args);
        EXPECT_EQ(r.status, c.status) << line << r.err;
        const std::string out = withoutTiming(r.out);
        if (c.args[0] == "-l") {
            EXPECT_NE(out.find(c.out), std::string::npos) << line << out;
        } else {
            EXPECT_EQ(out, c.out) << line;
        }
    }
    EXPECT_EQ(file("out/m.exe"), "MZ");
    EXPECT_EQ(file("a.lmx").substr(0, 10), "lumox -0\r\n");
    EXPECT_TRUE(fileExists(dir / "-d.lmx"));
    // -v says what the model cache did.
    const RunResult verbose = lumox({"-1", "v.lmx", "m.exe", "-v"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.err.rfind("lumox: model cache: ", 0), 0u) << verbose.err;
}

// "-" as the archive: standard output when names follow it, standard input otherwise. The
// archive is the same bytes as one written to a file; a pipe cut short reads as incomplete.
TEST_F(CommandLine, TheArchiveOnStandardOutputAndInput) {
    put("x", "MZ first");
    put("y", "MZ second file");
    ASSERT_EQ(lumox({"-1", "a.lmx", "x", "y"}).status, 0);
    const std::string program = lumoxBinary();
    const RunResult created =
        runProgram({"/bin/sh", "-c", "exec \"$0\" -1 - x y > piped.lmx", program}, dir.path());
    EXPECT_EQ(created.status, 0);
    // The per-file lines go to standard error, out of the archive's way.
    EXPECT_EQ(withoutTiming(created.err), "8\tx:  ->    8   \n14\ty:  ->    9   \n22 -> " +
                                              std::to_string(file("a.lmx").size()) + " (TIMING)\n");
    EXPECT_TRUE(file("piped.lmx") == file("a.lmx"));
    // A reader that stops early ends the run by SIGPIPE, its lines already said.
    put("big", "MZ" + std::string(1 << 20, 'b'));
    const RunResult cut = runProgram(
        {"/bin/sh", "-c", "\"$0\" -0 - big 2>err | head -c 1 >/dev/null; cat err", program},
        dir.path());
    EXPECT_EQ(cut.out.rfind("1048578\tbig:  ->", 0), 0u) << cut.out;

    std::filesystem::create_directory(dir / "out");
    const std::string archive = file("a.lmx");
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string outStart;
        std::string err;
    } cases[] = {
        {{"-C", "out", "-"}, archive, 0, "8\tx: extracted  \n14\ty: extracted  \n", ""},
        {{"-t", "-"}, archive, 0, "8\tx: tested     \n14\ty: tested     \n", ""},
        {{"-l", "-"}, archive, 0, "", ""},
        // Cut after the 8 bytes x took.
        {{"-t", "-"},
         archive.substr(0, archive.find('\x1a') + 9),
         1,
         "8\tx: tested     \n14\ty: not restored: the archive ends inside its data\n",
         "lumox: the checksums of - are cut off, so damage to it cannot be detected\n"
         "Archive - is incomplete: its data end inside y\n"},
        {{"-t", "-"}, archive.substr(0, 15), 1, "", "Archive - is incomplete\n"},
    };
    for (const auto& c : cases) {
        const std::string line =
            ::testing::PrintToString(c.args) + " " + std::to_string(c.input.size());
        const RunResult r = lumox(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << line << r.out;
        EXPECT_EQ(r.err, c.err) << line;
    }
    EXPECT_EQ(file("out/y"), "MZ second file");
    EXPECT_FALSE(fileExists(dir / "-"));
    // Never to or from a terminal.
    const TerminalRun toTerminal = runLumoxOnTerminal({"-0", "-", "x"}, dir.path());
    EXPECT_EQ(toTerminal.status, 1);
    EXPECT_EQ(toTerminal.out,
              "lumox: standard output is a terminal: an archive is written to a file or a pipe\n");
}

TEST_F(CommandLine, HelpIsTheProgramsOwn) {
    const RunResult r = lumox({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: lumox [OPTION]... ARCHIVE [FILE|DIR]...\n", 0), 0u) << r.out;
    // None of the old usage text's Windows and pager lines, nor its memory figures.
    for (const char* old : {"Windows", "more <", "21, 28, 42 MB"})
        EXPECT_EQ(r.out.find(old), std::string::npos) << old;
    for (const char* named :
         {"--exclude", "--threads", "LUMOX_CACHE_DIR", "Exit status", "man lumox"})
        EXPECT_NE(r.out.find(named), std::string::npos) << named;
    std::size_t start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
    EXPECT_EQ(lumox({"-h"}).out, r.out);
    EXPECT_EQ(lumox({"a.lmx", "--help", "x"}).out, r.out);
}

TEST_F(CommandLine, LevelZeroArchiveOfAnExecutableIsExact) {
    put("m.exe", "MZ");
    const RunResult r = lumox({"-0", "a.lmx", "m.exe"});
    EXPECT_EQ(r.status, 0);
    const std::string bytes = file("a.lmx");
    EXPECT_EQ(bytes.substr(0, 55), "lumox -0\r\n2\tm.exe\r\n" + mark + "\x1a\x02MZ");
    EXPECT_EQ(bytes.substr(55, 8), trailerStart);
    EXPECT_EQ(bytes.size(), 55 + trailerSize(1));
    EXPECT_EQ(withoutTiming(r.out), "2\tm.exe:  ->    3   \n2 -> 120 (TIMING)\n");
    EXPECT_FALSE(fileExists(dir / "tmp_zeb_kv5_tmp.dic"));
}

TEST_F(CommandLine, EmptyArchivesFromAnEmptyNameList) {
    for (const auto& [level, size] : {std::pair{"4", 44u}, std::pair{"0", 43u}}) {
        const std::string archive = std::string("empty") + level + ".lmx";
        const RunResult r = lumox({std::string("-") + level, archive}, "\n");
        EXPECT_EQ(r.status, 0);
        // Standard input is a pipe here, not a terminal: no prompt. A mistyped archive name
        // that was meant to be read is noticed at once.
        EXPECT_EQ(r.out, "0 -> " + std::to_string(size + trailerSize(0)) + "\n");
        EXPECT_EQ(r.err, "lumox: no files named: " + archive + " holds no files\n");
        const std::string bytes = file(archive);
        ASSERT_EQ(bytes.size(), size + trailerSize(0));
        EXPECT_EQ(bytes.substr(0, 43), std::string("lumox -") + level + "\r\n" + mark + "\x1a");
        if (size == 44) {
            EXPECT_EQ(bytes[43], '\0');  // the flush of a stream with no bits
        }
        EXPECT_EQ(bytes.substr(size, 8), trailerStart);
    }
    // Names given, none stored.
    put("x", "abc");
    const RunResult r = lumox({"-0", "--exclude", "x", "none.lmx", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "lumox: none.lmx holds no files\n");
}

TEST_F(CommandLine, NamesFromStandardInputIncludingAnUnterminatedLastLine) {
    put("one", "first file\n");
    put("two", "second file\n");
    const RunResult r = lumox({"-0", "a.lmx"}, "one\r\ntwo");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(file("a.lmx").find("11\tone\r\n12\ttwo\r\n" + mark + "\x1a"), std::string::npos);
}

TEST_F(CommandLine, AnArchiveNameThatExistsIsNeverTruncated) {
    // A dangling link cannot be read, but it exists: no archive is created through it.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link.lmx");
    put("x", "abc");
    const RunResult r = lumox({"-0", "link.lmx", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "link.lmx: File exists\n");
    EXPECT_FALSE(fileExists(dir / "elsewhere"));
}

TEST_F(CommandLine, ReadingFailures) {
    put("notarchive", "hello\n");
    put("cut.lmx", "lumox -0\r\n5\tx\r\n");
    const struct {
        std::string archive;
        std::string message;
    } cases[] = {
        {"notarchive", "notarchive: not a lumox file\n"},
        {"cut.lmx", "Archive cut.lmx is incomplete\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = lumox({c.archive});
        EXPECT_EQ(r.status, 1) << c.archive;
        EXPECT_EQ(r.err, c.message) << c.archive;
    }
}

TEST_F(CommandLine, HeaderWithoutDigitReadsAsLevelFour) {
    put("x", "abc");
    ASSERT_EQ(lumox({"-4", "a.lmx", "x"}).status, 0);
    // Without its checksums, whose list digest would show the change as damage.
    std::string bytes = withoutChecksums(file("a.lmx"), 1);
    bytes[7] = 'z';
    put("b.lmx", bytes);
    std::filesystem::remove(dir / "x");
    const RunResult r = lumox({"b.lmx"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("x"), "abc");
}

TEST_F(CommandLine, ExtractionComparesExistingFilesAndNeverOverwrites) {
    put("same", "0123456789");
    put("longer", "0123456789");
    put("prefix", "0123456789");
    put("differs", "0123456789");
    ASSERT_EQ(lumox({"-1", "a.lmx", "same", "longer", "prefix", "differs"}).status, 0);
    put("longer", "0123456789+");
    put("prefix", "0123");
    put("differs", "X1234567890");
    const RunResult r = lumox({"a.lmx"});
    EXPECT_EQ(r.status, 1);  // not every file holds its stored bytes
    EXPECT_EQ(withoutTiming(r.out),
              "10\tsame: identical  \n"
              "10\tlonger: file is longer\n"
              "10\tprefix: differ at 4: file=-1 archive=52\n"
              "10\tdiffers: differ at 0: file=88 archive=48\n" +
                  std::to_string(file("a.lmx").size()) + " -> 40 (TIMING)\n");
    EXPECT_EQ(file("prefix"), "0123");
}

TEST_F(CommandLine, TextFilesAreListedBeforeExecutablesAndShowTheirTransform) {
    put("m.exe", "MZ executable");
    copyFile(testData("english.txt"), dir / "story.txt");
    const RunResult r = lumox({"-1", "a.lmx", "m.exe", "story.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("a.lmx").substr(10, 59), "2902\tstory.txt\r\n13\tm.exe\r\n" + mark + "\x1a");
    static const std::regex textLine(R"(2902\tstory\.txt: -> \d+ \(text\)  -> +\d+   \n)");
    EXPECT_TRUE(std::regex_search(r.out, textLine)) << r.out;
}

TEST_F(CommandLine, NameGivenTwiceIsStoredTwice) {
    put("x", "twice");
    ASSERT_EQ(lumox({"-2", "a.lmx", "x", "x"}).status, 0);
    std::filesystem::remove(dir / "x");
    const RunResult r = lumox({"a.lmx"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("5\tx: extracted  \n5\tx: identical  \n", 0), 0u) << r.out;
}

// Names after an archive that exists select its members, as tar and zpaq take them: a file, or
// everything below a directory. A name that selects nothing ends the run before anything is
// decoded, so a mistyped one is never taken for a file to add.
TEST_F(CommandLine, NamesAfterAnExistingArchiveSelectMembers) {
    std::filesystem::create_directories(dir / "docs/sub");
    put("docs/a", "MZ a");
    put("docs/sub/b", "MZ b");
    put("docsextra", "MZ extra");
    put("top", "MZ top");
    ASSERT_EQ(lumox({"-0", "a.lmx", "docs", "docsextra", "top"}).status, 0);
    std::filesystem::create_directory(dir / "out");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // without the statistics line
        std::string err;
    } cases[] = {
        {{"a.lmx", "top", "-C", "out"}, 0, "6\ttop: extracted  \n", ""},
        {{"-C", "out", "a.lmx", "docs/"},
         0,
         "4\tdocs/a: extracted  \n4\tdocs/sub/b: extracted  \n0\tdocs/sub: extracted  \n"
         "0\tdocs: extracted  \n",
         ""},
        {{"a.lmx", "-t", "docs/sub"},
         0,
         "4\tdocs/sub/b: tested     \n0\tdocs/sub: tested     \n",
         ""},
        {{"a.lmx", "-t", "--exclude", "sub"},
         0,
         "4\tdocs/a: tested     \n8\tdocsextra: tested     \n6\ttop: tested     \n"
         "0\tdocs: tested     \n",
         ""},
        {{"-l", "a.lmx", "docsextra"}, 0, "", ""},
        {{"a.lmx", "-C", "out", "top", "newfile.txt", "doc"},
         1,
         "",
         "lumox: newfile.txt: not found in the archive\nlumox: doc: not found in the archive\n"},
        {{"-l", "a.lmx", "nothing"}, 1, "", "lumox: nothing: not found in the archive\n"},
    };
    for (const auto& c : cases) {
        const std::string line = ::testing::PrintToString(c.args);
        const RunResult r = lumox(c.args);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.err, c.err) << line;
        if (c.args[0] == "-l" && c.status == 0) {
            EXPECT_NE(r.out.find("         8  docsextra\n8 bytes in 1 file, archive"),
                      std::string::npos)
                << line << r.out;
        } else {
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << line << r.out;
            if (c.status != 0) {
                EXPECT_EQ(r.out, "") << line;
            }
        }
    }
    EXPECT_EQ(treeEntries(dir / "out"),
              (std::vector<std::string>{"docs", "docs/a", "docs/sub", "docs/sub/b", "top"}));
}

// Sets a file's permission bits and its modification time (seconds since the epoch).
void setModeAndTime(const std::string& path, mode_t mode, time_t seconds) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(CommandLine, LongOptions) {
    put("m.exe", "MZ");
    std::filesystem::create_directories(dir / "sub");
    put("sub/t", "MZ text");
    setModeAndTime(dir / "m.exe", 0755, 1000000000);
    setModeAndTime(dir / "sub/t", 0640, 1234567890);
    setenv("TZ", "UTC", 1);  // --list shows local time
    ASSERT_EQ(lumox({"-0", "a.lmx", "m.exe", "sub/t"}).status, 0);
    // Its second file's first stored byte changed: the list and the trailer still hold.
    std::string damaged = file("a.lmx");
    damaged[68] ^= 1;
    put("damaged.lmx", damaged);
    std::filesystem::create_directory(dir / "out");
    // 72 bytes of list and data, and the checksum trailer of two files.
    const std::string stats = "158 -> 9 (TIMING)\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--list", "a.lmx"},
         0,
         "-rwxr-xr-x  2001-09-09 01:46:40          2  m.exe\n"
         "-rw-r-----  2009-02-13 23:31:30          7  sub/t\n"
         "9 bytes in 2 files, archive 158 bytes\n",
         ""},
        {{"-3", "--test", "a.lmx"},
         0,
         "2\tm.exe: tested     \n7\tsub/t: tested     \n" + stats,
         ""},
        {{"--test", "damaged.lmx"},
         1,
         "2\tm.exe: tested     \n7\tsub/t: checksum mismatch\n" + stats,
         "lumox: Archive damaged.lmx is damaged: sub/t does not match its checksum\n"},
        {{"-C", "out", "a.lmx"}, 0, "2\tm.exe: extracted  \n7\tsub/t: extracted  \n" + stats, ""},
        {{"--directory=out", "a.lmx"},
         0,
         "2\tm.exe: identical  \n7\tsub/t: identical  \n" + stats,
         ""},
        {{"--frob", "a.lmx"}, 1, "", "lumox: unknown option --frob (see lumox --help)\n"},
        {{"--list=x", "a.lmx"}, 1, "", "lumox: option --list takes no value\n"},
        {{"--directory"}, 1, "", "lumox: option --directory needs a value (see lumox --help)\n"},
        {{"--test"}, 1, "", "lumox: no archive named (see lumox --help)\n"},
        {{"--test", "new.lmx"}, 1, "", "new.lmx: No such file or directory\n"},
        {{"-C", "m.exe", "a.lmx"}, 1, "", "m.exe: Not a directory\n"},
        // -TN before or after the level; reading takes it as the threads it may use.
        {{"-T3", "--test", "a.lmx"},
         0,
         "2\tm.exe: tested     \n7\tsub/t: tested     \n" + stats,
         ""},
        {{"--threads=0", "-2", "--test", "a.lmx"},
         0,
         "2\tm.exe: tested     \n7\tsub/t: tested     \n" + stats,
         ""},
        {{"-T", "a.lmx"},
         1,
         "",
         "lumox: option -T needs a number of threads (0: as many as fit)\n"},
        {{"-T2x", "a.lmx"},
         1,
         "",
         "lumox: option -T needs a number of threads (0: as many as fit)\n"},
        {{"--threads", "1025", "a.lmx"}, 1, "", "lumox: option --threads: at most 1024 threads\n"},
        {{"--threads"}, 1, "", "lumox: option --threads needs a value (see lumox --help)\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = lumox(c.args);
        const std::string line = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(withoutTiming(r.out), c.out) << line;
        EXPECT_EQ(r.err, c.err) << line;
    }
    EXPECT_EQ(file("out/sub/t"), "MZ text");
    EXPECT_FALSE(fileExists(dir / "new.lmx"));

    const RunResult version = lumox({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(lumox \d+\.\d+\.\d+\n)")))
        << version.out;
}

// Output that does not arrive fails the run, so that a script never takes a cut listing for a
// whole one; and a run started without standard output never writes its lines into the archive,
// which then takes descriptor 1.
TEST_F(CommandLine, LostStandardOutputFailsTheRun) {
    // Enough lines to fill the output buffer several times while the archive is open.
    std::filesystem::create_directory(dir / "many");
    for (int i = 0; i < 400; ++i) put("many/f" + std::to_string(i), "MZ" + std::to_string(i));
    const std::string program = lumoxBinary();
    const struct {
        std::string command;
        std::string err;
    } cases[] = {
        // The error number is gone with the write that failed first.
        {program + " -0 a.lmx many >&-", "lumox: standard output: write error\n"},
        {program + " --list a.lmx >/dev/full", "lumox: standard output: No space left on device\n"},
        {program + " --help >/dev/full", "lumox: standard output: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = runProgram({"/bin/sh", "-c", c.command}, dir.path());
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
    const RunResult tested = lumox({"--test", "a.lmx"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_EQ(tested.err, "");
    EXPECT_EQ(tested.out.rfind("3\tmany/f0: tested     \n", 0), 0u) << tested.out.substr(0, 200);
    EXPECT_NE(tested.out.find("\n5\tmany/f399: tested     \n"), std::string::npos);
}

TEST_F(CommandLine, NoProgressCounterWhenOutputIsNotATerminal) {
    // Executables are stored as they are, so a counter would run over the file's own bytes, at
    // 16384 for the big one; standard output is a pipe here, where the counter is left out.
    put("small", "MZ" + std::string(16382, 'a'));
    put("big", "MZ" + std::string(16383, 'b'));
    const RunResult r = lumox({"-0", "a.lmx", "small", "big"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("16384\tsmall:  -> 16385   \n"), std::string::npos);
    EXPECT_NE(r.out.find("16385\tbig:  -> 16386   \n"), std::string::npos);
    EXPECT_EQ(r.out.find_first_of("\r\b\x1b"), std::string::npos);
}

TEST_F(CommandLine, UnreadableNamesAreReportedAndNotListed) {
    put("x", "MZda");
    std::filesystem::create_directory(dir / "adir");
    // A named directory is walked: an empty one is stored as an empty directory.
    const RunResult r = lumox({"-0", "a.lmx", "missing", "adir", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing: No such file or directory\n");
    EXPECT_EQ(file("a.lmx").substr(10, 52),
              "4\tx\r\n0\tadir\r\n" + mark + std::string("\x1a\x02MZda\x00", 7));
}

// A name of `length` characters made of directories, since one component holds 255 at most.
std::string deepName(const ScratchDir& dir, std::size_t length, char fill) {
    std::string name;
    while (length - name.size() > 100) name += std::string(99, fill) + "/";
    name += std::string(length - name.size(), fill);
    std::filesystem::create_directories(dir / name.substr(0, name.rfind('/')));
    return name;
}

TEST_F(CommandLine, SizesMustTotalLessThanTwoGigabytes) {
    // Sparse files: the sizes are real, the disk holds nothing.
    const struct {
        std::vector<std::uintmax_t> sizes;
    } cases[] = {{{std::uintmax_t{1} << 31}}, {{std::uintmax_t{3} << 29, std::uintmax_t{3} << 29}}};
    for (const auto& c : cases) {
        std::vector<std::string> args{"-0", "big.lmx"};
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string name = "sparse" + std::to_string(i);
            put(name, "MZ");
            std::filesystem::resize_file(dir / name, c.sizes[i]);
            args.push_back(name);
        }
        const RunResult r = lumox(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "File sizes must total less than 2 gigabytes\n"
                  "lumox: -T writes the segmented form of archive, which has no such limit\n");
        const std::string bytes = file("big.lmx");
        EXPECT_EQ(bytes.substr(bytes.size() - 21), "-1\tError: over 2 GB\r\n");
        EXPECT_EQ(bytes.find('\x1a'), std::string::npos);  // no terminator: incomplete
        EXPECT_EQ(lumox({"big.lmx"}).err, "Archive big.lmx is incomplete\n");
        std::filesystem::remove(dir / "big.lmx");
    }
}

TEST_F(CommandLine, NamesTheListCannotHoldAreRefused) {
    const std::string longName = deepName(dir, 510, 'n');
    put(longName, "1");
    put("ok", "2");
    const std::string lineBreak = "line\nbreak";
    put(lineBreak, "3");
    const RunResult r = lumox({"-0", "a.lmx", longName, lineBreak, "ok"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumox: " + longName + ": name too long for the archive list, not stored\n" +
                         "lumox: line\\x0abreak: name holds a line break, not stored\n");
    EXPECT_EQ(file("a.lmx").substr(10, 39), "1\tok\r\n" + mark + "\x1a");
    // A name whose line is exactly 511 characters is still stored and read back.
    const std::string longest = deepName(dir, 509, 'm');
    put(longest, "4");
    ASSERT_EQ(lumox({"-0", "b.lmx", longest}).status, 0);
    std::filesystem::remove(dir / longest);
    EXPECT_EQ(lumox({"b.lmx"}).status, 0);
    EXPECT_EQ(file(longest), "4");
}

// At create, as tar does: leading '/' and "../" are removed from stored names, with one note per
// run for each; a name that would still climb out on extraction is refused, not stored.
TEST_F(CommandLine, StoredNamesAreOnesExtractionCanRestore) {
    std::filesystem::create_directories(dir / "work/sub");
    put("up", "MZ up");
    put("work/sub/f", "MZ f");
    const std::string absolute = dir / "up";
    const struct {
        std::vector<std::string> names;
        int status;
        std::string list;
        std::string err;
    } cases[] = {
        {{absolute, absolute},
         0,
         "5\t" + absolute.substr(1) + "\r\n5\t" + absolute.substr(1) + "\r\n",
         "lumox: removing leading '/' from member names\n"},
        {{"../up", "../../../../../../../../../../" + dir.path().substr(1) + "/up", "sub/f"},
         0,
         "5\tup\r\n5\t" + absolute.substr(1) + "\r\n4\tsub/f\r\n",
         "lumox: removing leading '../' from member names\n"},
        {{"/../" + dir.path().substr(1) + "/up"},
         0,
         "5\t" + absolute.substr(1) + "\r\n",
         "lumox: removing leading '/' from member names\n"
         "lumox: removing leading '../' from member names\n"},
        {{"sub/../sub/f", "sub/f"},
         1,
         "4\tsub/f\r\n",
         "lumox: sub/../sub/f: name holds a '..' component, not stored\n"},
    };
    for (const auto& c : cases) {
        const std::string line = ::testing::PrintToString(c.names);
        std::vector<std::string> args{"-0", "a.lmx"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const RunResult r = runLumox(args, dir / "work");
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.err, c.err) << line;
        const std::string bytes = readFile(dir / "work/a.lmx");
        EXPECT_EQ(bytes.substr(10, bytes.find('\x1a') - 10), c.list + mark) << line;
        std::filesystem::remove(dir / "work/a.lmx");
    }
}

// Archives that hold such names (written before, or by other writers) restore below the current
// directory: a leading '/' is dropped, a ".." component refused.
TEST_F(CommandLine, ExtractionStaysInsideTheCurrentDirectory) {
    // Level 0, without checksums: each file's FileType byte 0, then its bytes.
    const std::string zero(1, '\0');
    put("a.lmx", "lumox -0\r\n4\t/abs\r\n4\t../up\r\n4\ta/../b\r\n\x1a" + zero + "abs1" + zero +
                     "up_2" + zero + "ab_3");
    const RunResult r = lumox({"a.lmx"});
    EXPECT_EQ(r.status, 1);  // the ".." names are not restored
    EXPECT_EQ(file("abs"), "abs1");
    EXPECT_EQ(r.err,
              "lumox: a.lmx holds no checksums, so damage to it cannot be detected\n"
              "lumox: removing leading '/' from stored names\n"
              "lumox: ../up: name leaves the current directory, not extracted\n"
              "lumox: a/../b: name leaves the current directory, not extracted\n");
    EXPECT_NE(r.out.find("4\t../up: skipped    \n"), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(dir / "b"));
    EXPECT_FALSE(fileExists(dir.path() + "/../up"));
}

TEST_F(CommandLine, MissingDictionaryFailsAfterTheHeader) {
    // A copy of the program with no dictionary beside it, run where there is none either.
    ScratchDir bare;
    copyFile(lumoxBinary(), bare / "lumox");
    std::filesystem::permissions(bare / "lumox", std::filesystem::perms::owner_all);
    writeFile(bare / "x", "abc");
    for (const char* level : {"-0", "-4"}) {
        std::filesystem::remove(bare / "a.lmx");
        const RunResult r = runProgram({bare / "lumox", level, "a.lmx", "x"}, bare.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "temp_QNDR_dict1.dic: No such file or directory\n");
        EXPECT_FALSE(fileExists(bare / "a.lmx"));  // a failed create leaves no partial archive
    }
}

TEST_F(CommandLine, DictionaryBesideTheProgramServesAnyDirectory) {
    std::filesystem::remove(dir / "temp_QNDR_dict1.dic");
    put("x", "from anywhere");
    ASSERT_EQ(lumox({"-3", "a.lmx", "x"}).status, 0);
    std::filesystem::remove(dir / "x");
    EXPECT_EQ(lumox({"a.lmx"}).status, 0);
    EXPECT_EQ(file("x"), "from anywhere");
}

TEST_F(CommandLine, ArchiveWriteErrorsEndTheRun) {
    put("big", randomBytes(200000, 7));
    const RunResult r = runProgram(
        {"/bin/bash", "-c", "ulimit -f 64; trap '' XFSZ; exec \"$0\" -0 a.lmx big", lumoxBinary()},
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a.lmx: File too large\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir / "a.lmx"));
}

}  // namespace
}  // namespace lumox::test
