// The keep-or-store rule: whether a file's transformed form is worth coding, or the file is
// stored plainly (FileType 0) instead.
#pragma once

#include <cstdint>

namespace lumox {

// Keeping the transform pays when the transformed form is at most this share of the file
// (levels 1 to 9). Changing it changes which files are stored transformed, so archives made
// with another value differ (every one still extracts: the FileType byte says which form).
constexpr int64_t payingShareNumerator = 9;
constexpr int64_t payingShareDenominator = 10;

// Whether the transformed form of a file of `originalSize` bytes, `transformedSize` bytes
// long, is kept at `level`. At level 0 the bytes are stored as they are, so the form is kept
// only when it is smaller than the file; above, only when it is below 9/10 of it.
bool transformPays(int32_t level, int64_t originalSize, int64_t transformedSize);

}  // namespace lumox
