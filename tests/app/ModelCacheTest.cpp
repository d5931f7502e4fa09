// The model cache at levels 1, 2 and 4, and what a damaged or unusable cache does.
#include "app/ModelCacheCase.h"

namespace lumox::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Cases, ModelCache,
                         ::testing::Values(Case{"Level1", 1, Setup::empty},
                                           Case{"Level2", 2, Setup::empty},
                                           Case{"Level4", 4, Setup::empty},
                                           Case{"FlippedKeyByte", 1, Setup::flippedHeader},
                                           Case{"FlippedFrameByte", 1, Setup::flippedFrame},
                                           Case{"Truncated", 1, Setup::truncated},
                                           Case{"OtherLevel", 1, Setup::otherLevel},
                                           Case{"OtherDictionary", 1, Setup::otherDictionary},
                                           Case{"Unwritable", 1, Setup::unwritable},
                                           Case{"TwoAtOnce", 2, Setup::twoAtOnce}),
                         caseName);

}  // namespace
}  // namespace lumox::test
