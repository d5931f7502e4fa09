// The keep-or-store rule at the edge of each of its tests, above level 0 and at it.
#include <gtest/gtest.h>

#include <array>

#include "coding/TransformPayoff.h"

namespace lumox {
namespace {

// A sample of 25,600 bytes and a file of 100,000 whose evidence sits on every limit the rule
// allows: 100 control bytes (1 in 256), 400 probe hits (1 in 64) and a transformed form one
// byte short of 9/10.
struct Case {
    const char* name;
    int32_t level;
    int64_t transformedSize;
    int64_t sampledProbeHits;
    int32_t controls;  // sampled bytes 1-31 but tab, line feed and carriage return
    int32_t nuls;
    bool kept;
};

TEST(TransformPayoffRule, EachTestRefusesJustPastItsLimit) {
    const Case cases[] = {
        {"every limit just met", 4, 89999, 400, 100, 0, true},
        {"9/10 of the file", 4, 90000, 400, 100, 0, false},
        {"one control byte more", 4, 89999, 400, 101, 0, false},
        {"NUL is no control byte", 4, 89999, 400, 100, 5000, true},
        {"one probe hit fewer", 4, 89999, 399, 100, 0, false},
        {"every limit past, level 9", 9, 90000, 0, 2000, 0, false},
        // Storing keeps any form smaller than the file, and no other.
        {"store: smaller, whatever the rest", 0, 99999, 0, 2000, 0, true},
        {"store: as large as the file", 0, 100000, 25600, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleHistogram histogram{};
        histogram[0] = c.nuls;
        histogram[0x1B] = c.controls;  // escape, as terminal colours write it
        histogram['e'] = 25600 - c.controls - c.nuls;
        const TransformEvidence evidence{100000, c.transformedSize, c.sampledProbeHits, histogram};
        EXPECT_EQ(transformPays(c.level, evidence), c.kept);
    }
}

}  // namespace
}  // namespace lumox
