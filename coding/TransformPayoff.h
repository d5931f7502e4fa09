// The keep-or-store rule: whether a file's transformed form is worth coding, or the file is
// stored plainly (FileType 0) instead.
#pragma once

#include <array>
#include <cstdint>

#include "text/WrtDictionary.h"

namespace lumox {

// Every constant below decides which files are stored transformed, so archives made with other
// values differ (every one still extracts: the FileType byte says which form).

// Keeping the transform pays when the transformed form is at most this share of the file
// (levels 1 to 9).
constexpr int64_t payingShareNumerator = 9;
constexpr int64_t payingShareDenominator = 10;

// Above level 0 the transform is not kept either when more than 1 in this many of the sampled
// bytes are control bytes other than NUL, tab, line feed and carriage return: the mark of
// binary tables among text.
constexpr int64_t binaryControlByteDivisor = 256;

// Nor when fewer than 1 in this many sampled bytes begin a word that is among the chosen
// dictionaries' probe words (the commonest words of the language): the mark of a file with
// little prose in it.
constexpr int64_t probeHitDivisor = 64;

// The longest transformed form ever kept, whatever the rule below says, and so the longest text
// stream a reader takes (FileDecoder::maxStreamLength): the format's 2 GB rule, though a stream's
// 4-byte length could say more.
constexpr int64_t maxKeptTransformBytes = INT32_MAX;

// What the detector and the encoder found out about one file.
struct TransformEvidence {
    int64_t originalSize;
    int64_t transformedSize;
    int64_t sampledProbeHits;                // the detector's count
    const SampleHistogram& sampleHistogram;  // the detector's, of the sampled bytes
};

// Whether the transformed form is kept at `level`. At level 0 the bytes are stored as they are,
// so the form is kept only when it is smaller than the file; above, only when it is below 9/10
// of it and the sample holds few control bytes and many probe words.
bool transformPays(int32_t level, const TransformEvidence& evidence);

}  // namespace lumox
