// What the composite model and its submodels create their tables with: the run's memory
// account and random table, the kernel form, the level that sizes them, and their fill.
#pragma once

#include <cstdint>

#include "model/primitives/MemoryTally.h"
#include "model/primitives/MixerKernels.h"
#include "model/primitives/RandomTable.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Handed down once, at creation, and not kept: only the context tables keep the random table,
// which they all share and advance. Every table is charged to
// `tally`, sized by levelSizes(level) and created with `kernel`; with `fill` none the tables
// that start with values other than zero are left for a saved state to fill.
struct TableSetup {
    MemoryTally& tally;
    RandomTable& random;
    MixerKernel kernel;
    int32_t level;
    TableFill fill;
};

}  // namespace lumox
