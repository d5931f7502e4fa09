// A read-only stream over the first bytes of a file: the archive as far as its coded data go,
// so that a decoder reading past them meets the end of the file, as it would without the
// checksum trailer after them.
#pragma once

#include <cstdint>
#include <cstdio>

namespace lumox {

// A new stream reading the file open as `file` (the same file, not a name looked up again),
// ending after `length` bytes or at the file's end, if sooner. Seeks and tells work as on the
// whole file; it starts at offset 0. Null with errno set on failure.
FILE* openFilePrefix(FILE* file, int64_t length);

}  // namespace lumox
