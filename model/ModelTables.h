// Everything the model builds once the level is fixed: refiners, quality histories, composite
// model.
#pragma once

#include "model/CodedHistory.h"
#include "model/CompositeModel.h"
#include "model/RefinerChain.h"
#include "model/TableSetup.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Created once the level is fixed, after the history and before any bit is coded, refiners
// first; released at the end of the run, in the reverse order of creation. The composite model
// reads `history`, which must outlive it.
struct ModelTables {
    ModelTables(const CodedHistory& history, const TableSetup& setup)
        : refiners(setup.tally, setup.fill), composite(history, setup) {}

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
