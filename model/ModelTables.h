// Everything the model builds on its first use: refiners, quality histories, composite model.
#pragma once

namespace lumox {

struct ModelContext;

// Created inside the first BitPredictor::update of a run, released at the end of the run.
struct ModelTables {
    explicit ModelTables(ModelContext&) {}
};

}  // namespace lumox
