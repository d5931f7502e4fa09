// Everything the model builds on its first use: refiners, quality histories, composite model.
#pragma once

#include "model/CompositeModel.h"
#include "model/RefinerChain.h"

namespace lumox {

struct ModelContext;

// Created inside the first BitPredictor::update of a run (after the first bit, which every
// coder codes at 2048) and used by that same update; released at the end of the run, in the
// reverse order of creation.
struct ModelTables {
    explicit ModelTables(ModelContext& model);

    RefinerChain refiners;
    CompositeModel composite;
};

}  // namespace lumox
