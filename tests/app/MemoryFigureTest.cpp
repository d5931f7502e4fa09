// The statistics line's memory figure at the levels up to 5.
#include "app/MemoryFigureCase.h"

namespace lumox::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Levels, MemoryFigure, ::testing::Values(1, 3, 4, 5));

}  // namespace
}  // namespace lumox::test
