// Every file comes back bit for bit, alone or with others; damaged archives never crash the
// extractor. The fast levels in the quick suite, the ones that take seconds or gigabytes in the
// long one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Archiver.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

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

// One archive per file: every file also starts a stream of its own.
class RoundTripOneByOne : public ::testing::TestWithParam<int> {};

TEST_P(RoundTripOneByOne, Fixtures) {
    Archiver archiver;
    for (const NamedFile& file : fixtureFiles()) archiver.roundTrip(GetParam(), {file});
}

// Cut or corrupted archives end with a report, never with a crash or a hang.
class DamagedArchive : public ::testing::TestWithParam<int> {};

TEST_P(DamagedArchive, TruncatedOrCorruptedArchivesAreSurvived) {
    Archiver archiver;
    const std::string archive = archiver.roundTrip(GetParam(), fixtureFiles()).archive;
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
        EXPECT_TRUE(r.status == 0 || r.status == 1)
            << "case " << i << ": status " << r.status << "\n"
            << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTripAtLevel, ::testing::Values(0, 1, 2, 3, 4, 5));
INSTANTIATE_TEST_SUITE_P(Levels, RoundTripOneByOne, ::testing::Values(0, 1, 2, 3));
INSTANTIATE_TEST_SUITE_P(Levels, DamagedArchive, ::testing::Values(0, 2));

// The levels that take seconds or gigabytes: the long label.
INSTANTIATE_TEST_SUITE_P(Long, RoundTripAtLevel, ::testing::Values(6, 7, 8, 9));
INSTANTIATE_TEST_SUITE_P(Long, RoundTripOneByOne, ::testing::Values(4));
INSTANTIATE_TEST_SUITE_P(Long, DamagedArchive, ::testing::Values(4));
}  // namespace
}  // namespace lumox::test
