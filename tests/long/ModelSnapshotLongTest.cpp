// Crafted snapshots at a level of gigabyte tables: every out-of-range value is refused.
#include <gtest/gtest.h>

#include "support/StateMutation.h"

namespace lumox::test {
namespace {

TEST(ModelSnapshotLong, OutOfRangeValuesAreRefusedAtLevel8) { expectMutationsRefused(8); }

}  // namespace
}  // namespace lumox::test
