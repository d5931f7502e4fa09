// What the driver does with each stored file when reading an archive: extract, compare, skip.
// Each decodes exactly `size` bytes, so the coder ends at the next file's FileType byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/Filter.h"

namespace lumox {

// Whether the file named in the list now holds its stored bytes.
enum class FileOutcome { restored, notRestored };

// Decodes into `out` (newly created) and closes it. "extracted  \n" on success; a write error
// gives the system error report for `name`, a decoding failure the filter's note.
FileOutcome extractFile(Filter& filter, FILE* out, int32_t size, const std::string& name);
// Decodes and compares with `existing`: "identical  \n", "differ at ...", "file is longer\n".
FileOutcome compareFile(Filter& filter, FILE* existing, int32_t size);
// Decodes the bytes and checks them without writing them: "tested     \n" when they decode
// whole, else the filter's note.
FileOutcome testFile(Filter& filter, int32_t size);
// Decodes and drops the bytes: "skipped    \n". Always notRestored.
FileOutcome skipFile(Filter& filter, int32_t size);

}  // namespace lumox
