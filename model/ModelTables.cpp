// Creation of the run's model tables, refiners first.
#include "model/ModelTables.h"

#include "model/ModelContext.h"

namespace lumox {

ModelTables::ModelTables(ModelContext& model, TableFill fill)
    : refiners(model.tally, fill), composite(model, fill) {}

}  // namespace lumox
