// The order in which a new archive lists (and so codes) its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coding/RunContext.h"
#include "text/TextContext.h"

namespace lumox {

// The sort key of a file from its examination: text files first, then executables, then the
// rest; within a kind by dictionary and transform options, so that files transformed alike are
// coded next to each other. Smaller keys come first.
int32_t listOrderKey(int32_t fileType, const TextContext& text);

// Examines every named file and returns the names in key order; equal keys keep the input order.
std::vector<std::string> orderForList(RunContext& run, const std::vector<std::string>& names);

}  // namespace lumox
