// Damaged, cut-off and mismatched archives through the program: every one ends with status 1
// and a message that says what is wrong, and no stored name is left holding wrong bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveTrailer.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

using NamedFile = std::pair<std::string, std::string>;

std::size_t trailerSize(std::size_t files) { return trailerLength(files); }

const std::string noChecksumsNote =
    "lumox: a.lmx holds no checksums, so damage to it cannot be detected\n";
const std::string checksumsCutOffNote =
    "lumox: the checksums of a.lmx are cut off, so damage to it cannot be detected\n";
const std::string checksumsCutOff =
    checksumsCutOffNote + "Archive a.lmx is incomplete: its checksums are cut off\n";

// Three files: text through the transform, an executable stored as it is, random bytes.
std::vector<NamedFile> sampleFiles() {
    return {{"english.txt", readFile(testData("english.txt"))},
            {"m.exe", "MZ" + std::string(300, 'x')},
            {"random", randomBytes(3000, 11)}};
}

class Integrity : public ::testing::Test {
protected:
    void SetUp() override { program = installIsolatedProgram(dir.path()); }

    // The archive of sampleFiles() at `level`, in list order of its files.
    std::string create(int level) {
        std::vector<std::string> args{program, levelOption(level), "a.lmx"};
        for (const auto& [name, bytes] : sampleFiles()) {
            writeFile(dir / name, bytes);
            args.push_back(name);
        }
        const RunResult r = runProgram(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        createOutput = r.out;
        const std::string archive = readFile(dir / "a.lmx");
        std::filesystem::remove(dir / "a.lmx");
        return archive;
    }

    // Extracts `archive` in a fresh directory after placing `existing` files there; with a
    // `dictionary`, by a copy of the program that has it beside it.
    RunResult extract(const std::string& archive, const std::vector<NamedFile>& existing = {},
                      const std::string& dictionary = "") {
        out = dir / ("out" + std::to_string(++extractions));
        std::filesystem::create_directories(out);
        std::string extractor = program;
        if (!dictionary.empty()) {
            extractor = installIsolatedProgram(out);
            writeFile(out + "/temp_QNDR_dict1.dic", dictionary);
        }
        for (const auto& [name, bytes] : existing) writeFile(out + "/" + name, bytes);
        writeFile(out + "/a.lmx", archive);
        return runProgram({extractor, "a.lmx"}, out);
    }

    // Every stored name is missing or holds its file's bytes; no temporary file is left.
    void expectNoWrongFile(const std::string& label) {
        for (const auto& [name, bytes] : sampleFiles()) {
            const std::string path = out + "/" + name;
            if (fileExists(path)) {
                EXPECT_TRUE(readFile(path) == bytes) << label << ": " << name;
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator(out))
            EXPECT_NE(entry.path().filename().string().rfind(".lumox-", 0), 0u) << label;
    }

    bool restoredAll() {
        for (const auto& [name, bytes] : sampleFiles())
            if (!fileExists(out + "/" + name) || readFile(out + "/" + name) != bytes) return false;
        return true;
    }

    ScratchDir dir;
    std::string program;
    std::string createOutput;  // of the last create
    std::string out;
    int extractions = 0;
};

std::size_t dataStart(const std::string& archive) { return archive.find('\x1a') + 1; }

std::string flipBit(std::string bytes, std::size_t at, int mask = 0x10) {
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
}

// The archive with list line `line` (1 is the header) replaced.
std::string withListLine(const std::string& archive, int line, const std::string& text) {
    std::size_t start = 0;
    for (int i = 1; i < line; ++i) start = archive.find('\n', start) + 1;
    const std::size_t end = archive.find('\r', start);
    return archive.substr(0, start) + text + archive.substr(end);
}

struct DamageCase {
    std::string label;
    std::function<std::string(const std::string&)> damage;
    std::string err;  // the exact standard error; with a trailing '*' only its beginning
    int status = 1;
    bool restoresAll = false;
};

void expectError(const std::string& err, const std::string& expected, const std::string& label) {
    if (!expected.empty() && expected.back() == '*') {
        EXPECT_EQ(err.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1))
            << label << "\n"
            << err;
    } else {
        EXPECT_EQ(err, expected) << label;
    }
}

// Damage common to every level, and where it is reported.
std::vector<DamageCase> damageCases(std::size_t trailer) {
    // At every level, stored too: the whole files before the cut are restored.
    const std::string cutData =
        checksumsCutOffNote + "Archive a.lmx is incomplete: its data end inside english.txt\n";
    const std::string mark = std::string(checksumMarkLine) + "\r\n";
    return {
        {"bit flip in a list size (still a number)",
         [](const std::string& a) { return flipBit(a, a.find('\t') - 1, 0x01); },
         "lumox: Archive a.lmx is damaged: its list does not match its checksum\n"},
        {"bit flip in a stored name",
         [](const std::string& a) { return flipBit(a, a.find('\t') + 2); },
         "lumox: Archive a.lmx is damaged: its list does not match its checksum\n"},
        {"bit flip in the header's level", [](const std::string& a) { return flipBit(a, 7); },
         "lumox: Archive a.lmx is damaged: its list does not match its checksum\n"},
        {"bit flip in the coded data",
         [trailer](const std::string& a) { return flipBit(a, a.size() - trailer - 100); },
         "lumox: Archive a.lmx is damaged: *"},
        {"bit flip in the trailer", [](const std::string& a) { return flipBit(a, a.size() - 30); },
         "lumox: Archive a.lmx is damaged: its checksums are damaged\n"},
        {"cut before the terminator",
         [](const std::string& a) { return a.substr(0, dataStart(a) - 1); },
         "Archive a.lmx is incomplete\n"},
        {"cut just after the terminator",
         [](const std::string& a) { return a.substr(0, dataStart(a)); }, cutData},
        {"cut inside the data", [](const std::string& a) { return a.substr(0, dataStart(a) + 50); },
         cutData},
        // The data are whole: the files are restored, unchecked, and the run fails after them.
        {"cut one byte into the trailer",
         [trailer](const std::string& a) { return a.substr(0, a.size() - trailer + 1); },
         checksumsCutOff, 1, true},
        {"cut inside the trailer", [](const std::string& a) { return a.substr(0, a.size() - 9); },
         checksumsCutOff, 1, true},
        {"hostile list: negative size",
         [](const std::string& a) { return withListLine(a, 2, "-5\tenglish.txt"); },
         "lumox: Archive a.lmx is damaged: list line 2: the size is negative\n"},
        {"hostile list: size not decimal",
         [](const std::string& a) { return withListLine(a, 3, "0x12\tm.exe"); },
         "lumox: Archive a.lmx is damaged: list line 3: the size is not a decimal number\n"},
        {"hostile list: total of 2 GB",
         [](const std::string& a) { return withListLine(a, 4, "2147483000\trandom"); },
         "lumox: Archive a.lmx is damaged: list line 4: the sizes total 2 gigabytes or more\n"},
        {"hostile list: no tab", [](const std::string& a) { return withListLine(a, 3, "302"); },
         "lumox: Archive a.lmx is damaged: list line 3: the line has no tab\n"},
        {"hostile list: empty name",
         [](const std::string& a) { return withListLine(a, 3, "302\t"); },
         "lumox: Archive a.lmx is damaged: list line 3: the name is empty\n"},
        {"hostile header", [](const std::string& a) { return withListLine(a, 1, "lumox -1x"); },
         "lumox: Archive a.lmx is damaged: list line 1: the header is not \"lumox -\" and a level "
         "digit\n"},
        {"hostile list: a NUL in a name",
         [](const std::string& a) { return withListLine(a, 3, std::string("302\tm\0exe", 9)); },
         "lumox: Archive a.lmx is damaged: list line 3: the name holds the byte 0\n"},
        // The checksum mark is part of the list the trailer's digest covers.
        {"the checksum mark damaged",
         [](const std::string& a) { return withListLine(a, 5, "-1\t(checksums follow the dat)"); },
         "lumox: Archive a.lmx is damaged: list line 5: the size is negative\n"},
        {"the checksum mark removed",
         [mark](const std::string& a) { return std::string(a).erase(a.find(mark), mark.size()); },
         "lumox: Archive a.lmx is damaged: its list does not match its checksum\n"},
        {"a line after the checksum mark",
         [mark](const std::string& a) {
             return std::string(a).insert(a.find(mark) + mark.size(), "5\textra\r\n");
         },
         "lumox: Archive a.lmx is damaged: list line 6: it follows the checksum mark\n"},
    };
}

class IntegrityAtLevel : public Integrity, public ::testing::WithParamInterface<int> {};

TEST_P(IntegrityAtLevel, DamageIsReportedAndNoWrongFileIsLeft) {
    const int level = GetParam();
    const std::string archive = create(level);
    const std::size_t trailer = trailerSize(sampleFiles().size());
    ASSERT_EQ(archive.substr(archive.size() - trailer, 3), "\xFF\xFF\xFF");
    for (const DamageCase& c : damageCases(trailer)) {
        const RunResult r = extract(c.damage(archive));
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.out << r.err;
        expectError(r.err, c.err, c.label);
        expectNoWrongFile(c.label);
        if (c.restoresAll) {
            EXPECT_TRUE(restoredAll()) << c.label;
        }
    }
}

TEST_P(IntegrityAtLevel, WithoutItsChecksumsAnArchiveReadsAsTheFormatAlwaysDid) {
    // A reader that knows nothing of the trailer stops after the last file; the decoder's reads
    // past the data then find the end of the file instead of the three 0xFF bytes, and read
    // them as 255 all the same.
    const std::string archive = create(GetParam());
    const std::string bare = withoutChecksums(archive, 3);
    const RunResult r = extract(bare);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, noChecksumsNote);
    EXPECT_TRUE(restoredAll());
    const RunResult whole = extract(archive);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    EXPECT_TRUE(restoredAll());
}

TEST_P(IntegrityAtLevel, AnArchiveCutOffBeforeItsChecksumsSaysSoAndRestoresNothingWrong) {
    // The checksum mark says that a trailer follows. Without it, an archive cut within a few
    // bytes of its trailer read as one written without checksums, and its last file could be
    // decoded from the filler read past the end with exit 0.
    const int level = GetParam();
    const std::string archive = create(level);
    const std::size_t trailerStart = archive.size() - trailerSize(3);
    const std::vector<NamedFile> files = sampleFiles();
    for (std::size_t cut = trailerStart - 16; cut <= trailerStart; ++cut) {
        const std::string label = "cut at " + std::to_string(cut);
        const RunResult r = extract(archive.substr(0, cut));
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(r.err.rfind(checksumsCutOffNote, 0), 0u) << label << "\n" << r.err;
        expectNoWrongFile(label);
        // The first file ends long before the cut.
        EXPECT_TRUE(fileExists(out + "/english.txt") &&
                    readFile(out + "/english.txt") == files[0].second)
            << label;
    }
    // Cut where the trailer begins, the data are whole, but only a stored archive shows it: at
    // the other levels the last file's last bits rest on reads past the end, as they would after
    // a cut a byte earlier.
    const RunResult r = extract(archive.substr(0, trailerStart));
    EXPECT_EQ(r.err, level == 0
                         ? checksumsCutOff
                         : checksumsCutOffNote +
                               "lumox: m.exe: not kept: its last bytes were read past the end of "
                               "the archive's data\n"
                               "Archive a.lmx is incomplete: its checksums are cut off\n");
    EXPECT_EQ(fileExists(out + "/m.exe"), level == 0);
    const RunResult tested = runProgram({program, "--test", "a.lmx"}, out);
    EXPECT_EQ(tested.status, 1);
    EXPECT_EQ(tested.err, checksumsCutOff);
}

INSTANTIATE_TEST_SUITE_P(Levels, IntegrityAtLevel, ::testing::Values(0, 1));

TEST_F(Integrity, ArchivesWrittenBeforeTheChecksumMarkReadAsThen) {
    // Made by lumox before archives carried the checksum mark, with checksums and, once its
    // trailer is cut away, as archives written before checksums.
    const char* const names[] = {"english.txt", "crlf.txt", "controls.txt"};
    for (const char* archive : {"old-form-0.lmx", "old-form-1.lmx"}) {
        const std::string bytes = readFile(testData(archive));
        for (const bool withTrailer : {true, false}) {
            const RunResult r =
                extract(withTrailer ? bytes : bytes.substr(0, bytes.size() - trailerSize(3)));
            EXPECT_EQ(r.status, 0) << archive << r.out << r.err;
            EXPECT_EQ(r.err, withTrailer ? "" : noChecksumsNote) << archive;
            for (const char* name : names) {
                EXPECT_TRUE(readFile(out + "/" + name) == readFile(testData(name)))
                    << archive << ": " << name;
            }
        }
    }
}

TEST_F(Integrity, StoredDamageIsKeptAsDamagedAndNeverComparesIdentical) {
    const std::string archive = create(0);
    // The executable is listed last: its stored bytes end just before the trailer.
    const std::string damaged = flipBit(archive, archive.size() - trailerSize(3) - 10);
    const std::string exe = sampleFiles()[1].second;
    const std::string wrongExe = flipBit(exe, exe.size() - 10);
    const std::string mismatch =
        "lumox: Archive a.lmx is damaged: m.exe does not match its checksum\n";

    RunResult r = extract(damaged);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, mismatch);
    EXPECT_NE(r.out.find("302\tm.exe: checksum mismatch, kept as m.exe.damaged\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fileExists(out + "/m.exe"));
    EXPECT_TRUE(readFile(out + "/m.exe.damaged") == wrongExe);
    EXPECT_TRUE(readFile(out + "/random") == sampleFiles()[2].second);  // the others are intact

    // A file that equals the damaged bytes is not reported identical...
    r = extract(damaged, {{"m.exe", wrongExe}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("302\tm.exe: checksum mismatch\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, mismatch);
    // ...and one that equals the stored bytes differs where the archive is damaged.
    r = extract(damaged, {{"m.exe", exe}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("302\tm.exe: differ at 292: file=120 archive=104\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, mismatch);
}

TEST_F(Integrity, EveryPrefixOfAStoredArchiveFailsWithoutLeavingAWrongFile) {
    // What a create stopped at any point (killed, or the disk full) leaves behind.
    const std::string archive = create(0);
    for (std::size_t cut = 0; cut < archive.size() - trailerSize(3); cut += 97) {
        const RunResult r = extract(archive.substr(0, cut));
        EXPECT_EQ(r.status, 1) << cut << "\n" << r.err;
        expectNoWrongFile("cut at " + std::to_string(cut));
    }
    // One byte short of its trailer: every file but the last is whole and restored.
    const RunResult r = extract(archive.substr(0, archive.size() - trailerSize(3) - 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              checksumsCutOffNote + "Archive a.lmx is incomplete: its data end inside m.exe\n");
    EXPECT_FALSE(fileExists(out + "/m.exe"));
    EXPECT_TRUE(readFile(out + "/english.txt") == sampleFiles()[0].second);
    EXPECT_TRUE(readFile(out + "/random") == sampleFiles()[2].second);
}

TEST_F(Integrity, AFileThatEndsWhereTheDataWereCutOffIsNotKept) {
    // Without its trailer, an archive cut a few bytes short of where a file's coded bytes end
    // still decodes that file to its end: its last bits come from the reads past the end that a
    // whole archive leaves only to its very last bits, and may be wrong. The file after it
    // shows the cut: the random file (listed second) must not be kept.
    const std::string archive = create(1);
    const std::string bare = withoutChecksums(archive, 3);
    // Each line of the create ends with the bytes coded for its file: "... ->  801   ".
    std::size_t fileEnd = dataStart(bare);
    std::size_t line = 0;
    for (int file = 0; file < 2; ++file) {
        const std::size_t lineEnd = createOutput.find('\n', line);
        fileEnd += std::stoul(createOutput.substr(createOutput.rfind("->", lineEnd) + 2));
        line = lineEnd + 1;
    }
    int notKept = 0;
    for (std::size_t cut = fileEnd - 4; cut <= fileEnd; ++cut) {
        const RunResult r = extract(bare.substr(0, cut));
        const std::string label = "cut at " + std::to_string(cut);
        EXPECT_EQ(r.status, 1) << label;
        expectNoWrongFile(label);
        if (r.err.find("lumox: random: not kept: its last bytes were read past the end of the "
                       "archive's data\n") != std::string::npos)
            ++notKept;
    }
    EXPECT_GT(notKept, 0);
}

TEST_F(Integrity, ADifferentDictionaryIsNamedBeforeAnyFileIsDecoded) {
    const std::string other = "a different priming text " + randomBytes(2000, 5);
    RunResult r = extract(create(1), {}, other);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumox: Archive a.lmx was created with a different dictionary: " + out +
                         "/temp_QNDR_dict1.dic is not the one it was primed with\n");
    EXPECT_EQ(r.out, "");
    // At level 0 priming changes nothing: the executable, which the text transform leaves
    // alone, is restored.
    r = extract(create(0), {}, other);
    EXPECT_EQ(r.err.find("different dictionary"), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(out + "/m.exe") == sampleFiles()[1].second);
}

TEST_F(Integrity, AHugeListedSizeEndsAtOnce) {
    // 41 bytes that list 2,000,000,000: no filling of gigabytes with 255.
    for (const char* level : {"0", "1"}) {
        const std::string archive = std::string("lumox -") + level +
                                    "\r\n2000000000\trandom\r\n\x1a" + std::string("\0abc", 4);
        const RunResult r = extract(archive);
        EXPECT_EQ(r.status, 1) << level;
        EXPECT_NE(r.err.find("Archive a.lmx is incomplete: its data end inside random\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fileExists(out + "/random"));
    }
}

}  // namespace
}  // namespace lumox::test
