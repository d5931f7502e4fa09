// The keep-or-store rule: whether a file's transformed form is worth coding, or the file is
// stored plainly (FileType 0) instead.
#pragma once

#include <array>
#include <cstdint>

namespace lumox {

// Keeping the transform pays when the transformed form is at most this share of the file
// (levels 1 to 9). Changing it changes which files are stored transformed, so archives made
// with another value differ (every one still extracts: the FileType byte says which form).
constexpr int64_t payingShareNumerator = 9;
constexpr int64_t payingShareDenominator = 10;

// Above level 0 the transform is not kept either when more than 1 in this many of the sampled
// bytes are control bytes other than NUL, tab, line feed and carriage return: the mark of
// binary tables among text. Archives depend on it as on the share above.
constexpr int64_t binaryControlByteDivisor = 256;

// Whether the transformed form of a file of `originalSize` bytes, `transformedSize` bytes
// long, is kept at `level`, given the detector's byte histogram of the file's sample. At level
// 0 the bytes are stored as they are, so the form is kept only when it is smaller than the
// file; above, only when it is below 9/10 of it and the sample holds few control bytes.
bool transformPays(int32_t level, int64_t originalSize, int64_t transformedSize,
                   const std::array<int32_t, 256>& sampleHistogram);

}  // namespace lumox
