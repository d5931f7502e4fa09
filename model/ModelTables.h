// Everything the model builds once the level is fixed: refiners, quality histories, composite
// model.
#pragma once

#include "model/CompositeModel.h"
#include "model/RefinerChain.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

struct ModelContext;

// Created with the history (ModelContext::createHistory), before any bit is coded; released at
// the end of the run, in the reverse order of creation.
struct ModelTables {
    explicit ModelTables(ModelContext& model, TableFill fill = TableFill::initial);

    void visitState(StateVisitor& v) {
        refiners.visitState(v);
        composite.visitState(v);
    }
    void checkState(StateCheck& check) const {
        refiners.checkState(check);
        composite.checkState(check);
    }

    RefinerChain refiners;
    CompositeModel composite;
};

}  // namespace lumox
