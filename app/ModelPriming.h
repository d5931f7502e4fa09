// Trains the shared model on the start of the dictionary before the first file is coded, so
// that compressor and extractor meet the archive's first bit with the same model.
#pragma once

#include "coding/RunContext.h"

namespace lumox {

constexpr const char* primingDictionaryName = "temp_QNDR_dict1.dic";
constexpr const char* primingOutputName = "tmp_zeb_kv5_tmp.dic";
// The dictionary's first bytes that are coded; one byte 0 leads them, as a FileType byte would.
constexpr int primingLength = 420139;

// Codes the byte 0 and the first 420139 bytes of "./temp_QNDR_dict1.dic" (or, when the current
// directory has none, of the one beside the program; missing bytes count as 255) through the
// model into "./tmp_zeb_kv5_tmp.dic" (or an anonymous temporary file when that cannot be
// created). Ends the run with status 1 when no dictionary can be opened.
void primeModel(RunContext& run);

}  // namespace lumox
