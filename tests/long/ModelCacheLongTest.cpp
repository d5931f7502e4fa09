// The model cache at levels 6 and 8, a damaged raw snapshot at level 4, and a crafted one at 8.
#include "app/ModelCacheCase.h"

namespace lumox::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Cases, ModelCache,
                         ::testing::Values(Case{"Level6", 6, Setup::empty},
                                           Case{"Level8", 8, Setup::empty},
                                           Case{"Level4FlippedFrameByte", 4, Setup::flippedFrame},
                                           Case{"Level8OutOfRange", 8, Setup::outOfRange}),
                         caseName);

}  // namespace
}  // namespace lumox::test
