// Chooses a file's filter from its first bytes and the text detector.
#pragma once

#include <memory>

#include "coding/Filter.h"

namespace lumox {

// Examines a named file: its FileType, and through the text detector the detection results in
// run.text (which also order the list).
int32_t examineFile(RunContext& run, const char* name);

// The filter of a FileType: the one the examination chose when creating, the one decoded from
// the archive when extracting.
std::unique_ptr<Filter> makeFilter(RunContext& run, int32_t fileType);

}  // namespace lumox
