// Creation of the run's model tables, refiners first.
#include "model/ModelTables.h"

#include "model/ModelContext.h"

namespace lumox {

ModelTables::ModelTables(ModelContext& model) : refiners(model.tally), composite(model) {}

}  // namespace lumox
