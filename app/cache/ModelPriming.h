// Trains the shared model on the start of the dictionary before the first file is coded, so
// that compressor and extractor meet the archive's first bit with the same model.
#pragma once

#include <string>

#include "app/cache/PrimingDictionary.h"
#include "model/ModelContext.h"

namespace lumox {

// The priming dictionary of this run (see loadPrimingDictionary). When none can be read, the
// system error report for "temp_QNDR_dict1.dic" (or for the file that failed to read) ends the
// run with status 1. One line on standard error names the file when it is not the program's own.
PrimingDictionary takePrimingDictionary(const std::string& programDirectory);

// Codes the byte 0 and the dictionary's bytes through the model. Nothing reads the coder's
// output, so nothing is written.
void primeModel(ModelContext& model, const PrimingDictionary& dictionary);

}  // namespace lumox
