// Finding the dictionary files beside the program and gathering, from the first lines of each,
// the probe words by which the detector tells which dictionary fits a text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "text/WrtDictionary.h"

namespace lumox {

struct DictionaryDiscovery {
    // Names found, folded to lower case, in the order read; at most maxDictionaryFiles.
    std::vector<std::string> dictionaryNames;
    int32_t dictionaryCount = 0;
    // The byte is a lower-case letter of some charset of some discovered file.
    std::array<uint8_t, 256> letterMark{};
    // The same without the main-kind files after the first one: the letters that the detector
    // reads when such a file does not fit a text, so that it then detects as if only the first
    // main dictionary (and the short ones) were there.
    std::array<uint8_t, 256> baseLetterMark{};
    // Probe word -> value; value / 1500 is the index of the file it came from.
    std::multimap<std::string, int32_t, std::less<>> probeWords;
    // Per dictionary index: sampled words found among its probe words (set by the detector).
    std::array<int32_t, maxDictionaryFiles> dictionaryHits{};

    // Searches `directory` (ending in "./") for `pattern` and reads each file found. Rewrites
    // the lower-case charset tables of `dictionary` as it reads; the upper-case side is read
    // as the last load left it.
    void discoverDictionaries(WrtDictionary& dictionary, const std::string& directory,
                              std::string_view pattern);

    // Whether a stored name is of the short kind ("temp_qndr_dict_sh" in any letter case).
    static bool isShortKind(const std::string& name);

    // The index of the first main-kind name found, or -1 when there is none.
    int32_t firstMainDictionary() const;
};

// Folds a byte to lower case: ASCII, then charset 0 as the tables stand.
inline int foldToLower(const WrtDictionary& dictionary, int c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    const int32_t p = dictionary.upperPosition[0][c];
    return p > 0 ? dictionary.lowerLetter[0][p] : c;
}

}  // namespace lumox
