// Text detection: samples a file, counts its words among each dictionary's probe words, and
// sets the transform's options, the dictionaries to load and the byte histogram for the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace lumox {

struct TextContext;

// Samples `blockCount` blocks of `blockSize` steps from `file` (open for binary reading) and
// returns the final wrtOptions, always above 0; keeps the chosen dictionaries' hits in
// text.sampledProbeHits. A main dictionary after the first that does not fit the sample (see
// laterDictionaryFits) costs a second sampling, as if it were not installed. Expects
// wrtOptions at 0x4CD; leaves the file at its start.
int32_t detectText(TextContext& text, FILE* file, int32_t blockSize, int32_t blockCount);

// The preparation a file's examination makes before it samples the file: clears the detector's
// two per-file flags, sets minPartialLength and the starting options, runs the discovery in
// the text context's dictionary directory while it has found nothing, then detects with the
// standard block size and count. Returns what detectText returns.
int32_t examineText(TextContext& text, FILE* file);

}  // namespace lumox
