// Word codes: every word index has digits the decoder reads back to it, in the digit ranges that
// tell a code's length.
#include <gtest/gtest.h>

#include "text/WrtFormat.h"

namespace lumox {
namespace {

TEST(WrtFormat, EveryWordCodeDecodesToItsWord) {
    for (int32_t v = 0; v < maxWords; ++v) {
        int32_t d[3] = {};
        const int n = wordCodeDigits(v, d);
        ASSERT_EQ(n, v < oneByteWords ? 1 : v < twoByteWords ? 2 : 3) << v;
        for (int i = 0; i < n; ++i) {
            ASSERT_GE(d[i], 0) << v;
            ASSERT_LT(d[i], codeDigits) << v;
            // Only the last digit ends the code.
            ASSERT_EQ(endsWordCode(d[i]), i == n - 1) << v << " digit " << i;
        }
        const int32_t back = n == 1   ? d[0]
                             : n == 2 ? wordOfTwoDigits(d[0], d[1])
                                      : wordOfThreeDigits(d[0], d[1], d[2]);
        ASSERT_EQ(back, v);
    }
}

}  // namespace
}  // namespace lumox
