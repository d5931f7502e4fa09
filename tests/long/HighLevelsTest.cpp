// The fixture cases at the levels that prime and code through the full model (seconds each) or
// take gigabytes of tables: the long label.
#include "app/InProcessRun.h"
#include "app/MemoryFigureCase.h"
#include "app/RoundTripCases.h"
#include "app/WrtArchiver.h"

namespace lumox::test {
namespace {

INSTANTIATE_TEST_SUITE_P(HighLevels, RoundTripAtLevel, ::testing::Values(6, 7, 8, 9));
INSTANTIATE_TEST_SUITE_P(HighLevels, RoundTripOneByOne, ::testing::Values(4));
INSTANTIATE_TEST_SUITE_P(HighLevels, DamagedArchive, ::testing::Values(4));
INSTANTIATE_TEST_SUITE_P(HighLevels, MemoryFigure, ::testing::Values(6, 7, 8));
INSTANTIATE_TEST_SUITE_P(HighLevels, WrtRoundTrip, ::testing::Values(4));
INSTANTIATE_TEST_SUITE_P(HighLevels, ChangingMember, ::testing::Values(4));

}  // namespace
}  // namespace lumox::test
