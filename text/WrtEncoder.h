// The WRT encoder: rewrites a text into a code stream of word codes, case marks, escapes and
// spaced punctuation, with the dictionaries and options that detection chose for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "text/WrtDictionary.h"

namespace lumox {

struct TextContext;
struct TextDetection;

// Encodes the n bytes of `in` (at its start) into `out` (at its start) with the options and
// dictionaries `detection` chose, leaving `out` at the stream's end; returns the options the
// stream's header carries. `charsetSample` is the detection's sample of the bytes
// (sampledHistogram), by which the main dictionary's charset is chosen. Dictionary paths are the
// text context's dictionaryBase() + name. On a failed dictionary load the stream is left
// incomplete, for the decode-back to reject.
int32_t encodeWrt(TextContext& text, const TextDetection& detection,
                  const SampleHistogram& charsetSample, FILE* in, FILE* out, int32_t n);

// The two option bytes of a stream header for `options` (normalised first, in place).
void headerOptionBytes(int32_t& options, int& first, int& second);

// Whether word number w (1..44880) can be written with the code bytes the tables hold: with a
// charset of letters above 127 fewer than 128 remain, and such words are written as text.
bool canWriteWordCode(int32_t codeByteCount, int32_t w);

}  // namespace lumox
