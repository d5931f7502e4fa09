// The statistics line reports the peak of the memory tally: at every level it must equal the
// sum of the bytes the model's arrays are charged, worked out here table by table (levels up to 5
// in the quick suite, 6 to 8 in the long one).
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Bytes charged at `level`: n * element size for plain arrays, plus the alignment for aligned
// ones (buckets, run storage and mixer weights 64, mixer inputs 16).
int64_t expectedTally(int level) {
    const int64_t L = level;
    int64_t t = int64_t{1} << (19 + L);                                   // history
    t += 2 * 33 * int64_t{256 + 32768 + 32768 + 131072 + 65536 + 65536};  // six refiners
    t += (int64_t{1} << (21 + L)) + 64 + 4 * 4 * 7;                       // order table
    for (int64_t e : {int64_t{1} << (12 + L), int64_t{1} << (12 + L), int64_t{1} << (13 + L)})
        t += 4 * (e + 6) + 64;                                    // run tables
    t += (448 * 2 + 16) + (448 * 9856 * 2 + 64) + 6 * 4 + 6 * 4;  // mixer, layer 1
    t += (8 * 2 + 16) + (8 * 2 + 64) + 4 + 4;                     // mixer, layer 2
    t += 4 * (int64_t{1} << (16 + L));                            // match positions
    if (level >= 4) {
        t += (int64_t{1} << (22 + L)) + 64 + 4 * 4 * 45;                            // word table
        t += (int64_t{1} << (17 + L)) + 64 + 4 * 4 * 6;                             // masked table
        t += 2 * int64_t{4 * 65536 + 32768 + 65536 + 4096 + 16384 + 2048};          // direct tables
        for (int64_t bytes : {8192, 16384, 65536, 32768, 131072}) t += bytes + 64;  // short
        t += 4 * 4 * (2 + 5 + 3 + 4 + 3);
    }
    return t;
}

int64_t reportedKb(const std::string& out) {
    static const std::regex kb(R"(, (\d+) Kb\n)");
    std::smatch m;
    return std::regex_search(out, m, kb) ? std::stoll(m[1]) : -1;
}

class MemoryFigure : public ::testing::TestWithParam<int> {};

TEST_P(MemoryFigure, StatisticsLineShowsTheTallyPeak) {
    const int level = GetParam();
    ScratchDir dir;
    const std::string program = installIsolatedProgram(dir.path());
    writeFile(dir / "m.exe", "MZ and a few bytes");
    const RunResult r = runProgram({program, levelOption(level), "a.lmx", "m.exe"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reportedKb(r.out), expectedTally(level) / 1024) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Levels, MemoryFigure, ::testing::Values(1, 3, 4, 5));
INSTANTIATE_TEST_SUITE_P(Long, MemoryFigure, ::testing::Values(6, 7, 8));
}  // namespace
}  // namespace lumox::test
