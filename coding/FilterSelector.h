// Chooses a file's filter from its first bytes and the text detector.
#pragma once

#include <memory>

#include "coding/Filter.h"

namespace lumox {

// With a name: examines the file, sets run.fileType (and, through the text detector, the
// detection results). Without a coder, returns none (used to order the list). Without a name
// (extraction), uses run.fileType as decoded from the archive.
std::unique_ptr<Filter> selectFilter(RunContext& run, const char* name, ArithmeticCoder* coder);

}  // namespace lumox
