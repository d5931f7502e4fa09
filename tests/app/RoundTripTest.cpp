// Every file comes back bit for bit at the fast levels, alone or with others; damaged archives
// never crash the extractor.
#include "app/RoundTripCases.h"

namespace lumox::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Levels, RoundTripAtLevel, ::testing::Values(0, 1, 2, 3, 4, 5));
INSTANTIATE_TEST_SUITE_P(Levels, RoundTripOneByOne, ::testing::Values(0, 1, 2, 3));
INSTANTIATE_TEST_SUITE_P(Levels, DamagedArchive, ::testing::Values(0, 2));

}  // namespace
}  // namespace lumox::test
