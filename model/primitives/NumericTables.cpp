// Builds the logistic, logit and scaledLog2 tables before anything runs.
#include "model/primitives/NumericTables.h"

namespace lumox {

const int32_t logisticKnots[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                   310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                   3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

}  // namespace lumox
