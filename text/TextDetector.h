// Text detection: samples a file, counts its words among each dictionary's probe words, and
// chooses the transform's options and the dictionaries to load for the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "text/WrtDictionary.h"
#include "text/WrtFormat.h"

namespace lumox {

struct TextContext;

// What detection chose for one file: the transform's options and dictionaries, with what the
// keep-or-store rule needs of the sample besides its bytes. A value, kept with the file's place
// in the list until the file is coded, so it holds no more than it must: the sampled bytes are
// counted again when the file is coded (sampledHistogram).
struct TextDetection {
    int32_t wrtOptions = 0;  // the option bits (WrtFormat.h), always above 0 after detection
    // The dictionaries chosen (indexes into the discovery's names, -1 for none) and the lengths
    // of their names' suffixes (between the prefix and ".dic"), 0 for none.
    int32_t selectedDictionary = -1;
    int32_t selectedShortDictionary = -1;
    int32_t mainSuffixLength = 0;
    int32_t shortSuffixLength = 0;
    // How many of the sampled words are among the chosen dictionaries' probe words.
    int64_t sampledProbeHits = 0;
};

// The standard sample's counts fit the histogram's 16 bits (larger ones saturate).
static_assert(int64_t{detectionBlockSize} * detectionBlockCount <= UINT16_MAX);

// Samples `blockCount` blocks of `blockSize` steps from `file` (open for binary reading),
// starting from the options `startOptions`; the result's options are always above 0. A main
// dictionary after the first that does not fit the sample (see laterDictionaryFits) costs a
// second sampling, as if it were not installed. The text context keeps, across files, only the
// short dictionary chosen last (which the next choice favours) and the discovery. Leaves the
// file at its start.
TextDetection detectText(TextContext& text, FILE* file, int32_t blockSize, int32_t blockCount,
                         int32_t startOptions = detectionStartOptions);

// A file's examination: sets minPartialLength, runs the discovery in the text context's
// dictionary directory while it has found nothing, then detects with the standard block size
// and count.
TextDetection examineText(TextContext& text, FILE* file);

// The bytes examineText samples from `file`, after UTF-8 folding as its sampling started: the
// encoder chooses the charset from them and the keep-or-store rule counts their control bytes.
// Counted again when they are needed, so that a plan need not carry them; the count depends on
// the file's bytes alone, and the text context is only read. Leaves the file at its start.
SampleHistogram sampledHistogram(TextContext& text, FILE* file);

}  // namespace lumox
