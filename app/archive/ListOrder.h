// The order in which a new archive lists (and so codes) its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coding/FilePlan.h"
#include "text/TextContext.h"

namespace lumox {

// A file to be listed: where it is read from, and what its examination decided.
struct PlannedFile {
    std::string path;
    FilePlan plan;
};

// The sort key of a file of `fileType` whose dictionaries and options are those `keyed` chose:
// text files first, then executables, then the rest; within a kind by dictionary and transform
// options, so that files transformed alike are coded next to each other. Smaller keys first.
int32_t listOrderKey(int32_t fileType, const TextDetection& keyed);

// Examines every named file and returns them with their plans in key order; equal keys keep the
// input order.
std::vector<PlannedFile> orderForList(TextContext& text, const std::vector<std::string>& names);

}  // namespace lumox
