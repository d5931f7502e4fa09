// Every file comes back bit for bit, at every level, alone or with others; damaged archives
// never crash the extractor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace lumox::test {
namespace {

using NamedFile = std::pair<std::string, std::string>;

// A scratch directory holding an isolated copy of the program; archives are created from
// files under src/ and extracted into a fresh directory.
class Archiver {
public:
    Archiver() : program(installIsolatedProgram(dir.path())) {}

    // Creates the archive, extracts it elsewhere, checks every file; returns the archive.
    std::string roundTrip(int level, const std::vector<NamedFile>& files) {
        std::filesystem::create_directories(dir / "src");
        std::vector<std::string> args{program, levelOption(level), "a.lmx"};
        for (const auto& [name, bytes] : files) {
            writeFile(dir / ("src/" + name), bytes);
            args.push_back("src/" + name);
        }
        const RunResult created = runProgram(args, dir.path());
        EXPECT_EQ(created.status, 0) << created.err;
        const std::string out = dir / ("out" + std::to_string(++extractions));
        std::filesystem::create_directories(out);
        const RunResult extracted = runProgram({program, dir / "a.lmx"}, out);
        EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
        for (const auto& [name, bytes] : files) {
            const std::string restored = out + "/src/" + name;
            EXPECT_TRUE(fileExists(restored)) << name;
            if (fileExists(restored)) {
                EXPECT_TRUE(readFile(restored) == bytes) << name;
            }
        }
        const std::string archive = readFile(dir / "a.lmx");
        std::filesystem::remove(dir / "a.lmx");
        return archive;
    }

    // Extracts `archive` into a fresh directory; returns how the run ended.
    RunResult extract(const std::string& archive) {
        const std::string out = dir / ("damaged" + std::to_string(++extractions));
        std::filesystem::create_directories(out);
        writeFile(out + "/a.lmx", archive);
        return runProgram({program, "a.lmx"}, out);
    }

private:
    ScratchDir dir;
    std::string program;
    int extractions = 0;
};

std::vector<NamedFile> fixtureFiles() {
    std::vector<NamedFile> files;
    for (const char* name :
         {"english.txt", "crlf.txt", "utf8.txt", "controls.txt", "binary.bin", "mz.exe"})
        files.emplace_back(name, readFile(testData(name)));
    files.emplace_back("zeros", std::string(5000, '\0'));
    files.emplace_back("random", randomBytes(5000, 3));
    files.emplace_back("one", "x");
    files.emplace_back("empty", "");
    return files;
}

class RoundTripAtLevel : public ::testing::TestWithParam<int> {};

TEST_P(RoundTripAtLevel, FixturesTogether) {
    Archiver archiver;
    archiver.roundTrip(GetParam(), fixtureFiles());
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTripAtLevel, ::testing::Values(0, 1, 2, 3, 4, 5));

// One archive per file: every file also starts a stream of its own.
class RoundTripOneByOne : public ::testing::TestWithParam<int> {};

TEST_P(RoundTripOneByOne, Fixtures) {
    Archiver archiver;
    for (const NamedFile& file : fixtureFiles()) archiver.roundTrip(GetParam(), {file});
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTripOneByOne, ::testing::Values(0, 1, 2, 3));
INSTANTIATE_TEST_SUITE_P(LevelsLong, RoundTripOneByOne, ::testing::Values(4));

// The largest levels take gigabytes of tables: one small archive each.
class RoundTripAtLevelLong : public ::testing::TestWithParam<int> {};

TEST_P(RoundTripAtLevelLong, Fixtures) {
    Archiver archiver;
    archiver.roundTrip(GetParam(), fixtureFiles());
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTripAtLevelLong, ::testing::Values(6, 7, 8, 9));

const char* const corpusNames[] = {
    "calgary/bib",           "calgary/book1",          "calgary/book2",
    "calgary/geo",           "calgary/news",           "calgary/obj1",
    "calgary/obj2",          "calgary/paper1",         "calgary/paper2",
    "calgary/paper3",        "calgary/paper4",         "calgary/paper5",
    "calgary/paper6",        "calgary/pic",            "calgary/progc",
    "calgary/progl",         "calgary/progp",          "calgary/trans",
    "canterbury/alice29.txt", "canterbury/asyoulik.txt", "canterbury/cp.html",
    "canterbury/fields.c",   "canterbury/grammar.lsp", "canterbury/kennedy.xls",
    "canterbury/lcet10.txt", "canterbury/plrabn12.txt", "canterbury/ptt5",
    "canterbury/sum",        "canterbury/xargs.1",
};

std::string flatName(const std::string& relative) {
    std::string name = relative;
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// The whole corpus in one archive.
class CorpusRoundTripLong : public ::testing::TestWithParam<int> {};

TEST_P(CorpusRoundTripLong, AllFilesInOneArchive) {
    std::vector<NamedFile> files;
    for (const char* name : corpusNames) files.emplace_back(flatName(name), readFile(corpusFile(name)));
    Archiver archiver;
    archiver.roundTrip(GetParam(), files);
}

INSTANTIATE_TEST_SUITE_P(Levels, CorpusRoundTripLong, ::testing::Values(0, 1, 2, 3, 4, 5, 8));

// Each corpus file alone, at the fast levels.
class CorpusFileRoundTripLong
    : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(CorpusFileRoundTripLong, OneFilePerArchive) {
    const auto [level, name] = GetParam();
    Archiver archiver;
    archiver.roundTrip(level, {{flatName(name), readFile(corpusFile(name))}});
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorpusFileRoundTripLong,
    ::testing::Combine(::testing::Values(1, 2, 3), ::testing::ValuesIn(corpusNames)),
    [](const ::testing::TestParamInfo<std::tuple<int, const char*>>& param) {
        std::string name = "level" + std::to_string(std::get<0>(param.param)) + "_" +
                           flatName(std::get<1>(param.param));
        for (char& c : name)
            if (c == '.') c = '_';
        return name;
    });

// Cut or corrupted archives end with a report, never with a crash or a hang.
class DamagedArchive : public ::testing::TestWithParam<int> {};

TEST_P(DamagedArchive, TruncatedOrCorruptedArchivesAreSurvived) {
    Archiver archiver;
    const std::string archive = archiver.roundTrip(GetParam(), fixtureFiles());
    std::vector<std::string> damaged;
    for (std::size_t cut : {std::size_t{5}, std::size_t{12}, std::size_t{60}, archive.size() / 3,
                            archive.size() / 2, archive.size() - 1})
        damaged.push_back(archive.substr(0, cut));
    uint32_t x = 12345;
    for (int i = 0; i < 12; ++i) {
        std::string bytes = archive;
        for (int flips = 0; flips < 1 + i % 3; ++flips) {
            x = x * 1103515245u + 12345u;
            bytes[(x >> 8) % bytes.size()] ^= static_cast<char>(1 + (x >> 24) % 255);
        }
        damaged.push_back(bytes);
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        const RunResult r = archiver.extract(damaged[i]);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "case " << i << ": status " << r.status
                                                    << "\n" << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DamagedArchive, ::testing::Values(0, 2));
INSTANTIATE_TEST_SUITE_P(LevelsLong, DamagedArchive, ::testing::Values(4));

}  // namespace
}  // namespace lumox::test
