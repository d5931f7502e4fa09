// The text layer's run-wide state: dictionary, options, detection results, decoder, corruption
// flag. One per run; a test or a fuzz case makes a fresh one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "text/DictionaryDiscovery.h"
#include "text/TextNotes.h"
#include "text/WrtDecoder.h"
#include "text/WrtDictionary.h"
#include "text/WrtFormat.h"

namespace lumox {

struct TextContext {
    // The transform's option bits (WrtFormat.h): set by detection, written into a stream's
    // header by the encoder and read back from it by the decoder.
    int32_t wrtOptions = 0;
    // The dictionaries chosen by the latest detection (indexes into discovery's names, -1 for
    // none; 0 before the first detection of the run), and the short one chosen before it.
    int32_t selectedDictionary = 0;
    int32_t selectedShortDictionary = 0;
    int32_t previousShortDictionary = -1;
    // Lengths of the chosen names' suffixes (between the prefix and ".dic"), 0 for none.
    int32_t mainSuffixLength = 0;
    int32_t shortSuffixLength = 0;
    // The detector's two per-file flags that keep textOnly and punctuationSpacing; the file's
    // examination clears them and nothing sets them.
    bool keepTextOnly = false;
    bool keepPunctuationSpacing = false;
    int32_t formatVersion = defaultFormatVersion;
    // Raised by the decoder on a word code that names no word (or a header no writer makes);
    // never cleared in a run: later encodes stop and later decodes end early.
    bool streamCorrupt = false;
    // Set by detection: how many of the sampled words are among the chosen dictionaries' probe
    // words (the hits that chose them).
    int64_t sampledProbeHits = 0;
    // The size the archive's list gives for the file about to be decoded, or -1 when unknown.
    // The decoder rejects a stream longer than any that could encode that many bytes.
    int64_t listedSize = -1;
    // Who hears of a dictionary that cannot be used or a corrupt stream; null: nobody.
    TextNotes* notes = nullptr;

    // Where the dictionaries are: the program's directory with its trailing '/', or empty for
    // the current directory.
    std::string dictionaryDirectory;

    WrtDictionary dictionary;
    DictionaryDiscovery discovery;
    WrtDecoder decoder{*this};
};

}  // namespace lumox
