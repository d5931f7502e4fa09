// Dictionary discovery: names, letter marks and probe words of the dictionary files.
#include "text/DictionaryDiscovery.h"

#include <cstdio>

#include "text/DictionaryFiles.h"

namespace lumox {

// Reads the head of each dictionary file that opens and collects its small charset letters and
// probe words for the detector. Names are sorted into short and main kinds, which decides whether
// a file's letters also enter the base marks. Each call drops the earlier results and uses the
// dictionary's lower-case tables as working space.
bool DictionaryDiscovery::isShortKind(const std::string& name) {
    return name.size() >= static_cast<std::size_t>(shortPrefixLength) &&
           matchesPatternIgnoringCase(std::string_view(name).substr(0, shortPrefixLength),
                                      shortDictionaryPrefix);
}

int32_t DictionaryDiscovery::firstMainDictionary() const {
    for (int32_t i = 0; i < dictionaryCount; ++i) {
        if (!isShortKind(dictionaryNames[i])) return i;
    }
    return -1;
}

void DictionaryDiscovery::discoverDictionaries(WrtDictionary& dictionary,
                                               const std::string& directory,
                                               std::string_view pattern) {
    letterMark.fill(0);
    baseLetterMark.fill(0);
    probeWords.clear();
    dictionaryNames.clear();
    dictionaryCount = 0;
    int32_t value = 0;  // moves by one per word line, then up to a multiple of the stride

    for (const std::string& name : findMatchingFiles(directory, pattern, maxDictionaryFiles)) {
        FILE* file = std::fopen((directory + name).c_str(), "rb");
        if (file == nullptr) continue;
        std::string folded = name;
        // Must run before the tables are cleared below: with lowerLetter zeroed, a charset 0
        // capital would fold to byte 0.
        for (char& c : folded)
            c = static_cast<char>(foldToLower(dictionary, static_cast<uint8_t>(c)));
        dictionaryNames.push_back(folded);
        // dictionaryCount does not yet include this file, so the search sees just the earlier
        // names and the first main file still counts as base.
        const bool base = isShortKind(folded) || firstMainDictionary() < 0;

        for (auto& row : dictionary.lowerPosition) row.fill(0);
        for (auto& row : dictionary.lowerLetter) row.fill(0);
        skipTextLine(file);
        for (int k = 0; k < charsetCount; ++k) {
            skipTextLine(file);  // the capital letters
            // Position 0 is kept for "not a letter", which the tests for p > 0 rely on.
            dictionary.lowerNext[k] = 1;
            for (char c : dictionary.readCharsetLine(file, k, false)) {
                letterMark[static_cast<uint8_t>(c)] = 1;
                if (base) baseLetterMark[static_cast<uint8_t>(c)] = 1;
            }
        }

        // Runs ahead of value when variants are added: a first line with one variant uses 0 and 1,
        // so the next line gets 2 while value is 1.
        int32_t probeValue = value;  // moves by one per probe word, variants included
        std::string line;
        while (readTextLine(file, line)) {
            probeWords.emplace(line, probeValue++);
            ++value;
            // The 250th line stops the file before its charset variants are added.
            if (value % probeLinesPerFile == 0) break;
            bool hasLetter = false;
            for (char b : line)
                hasLetter |= dictionary.lowerPosition[0][static_cast<uint8_t>(b)] > 0;
            // Without a charset 0 letter the variants would all equal the line itself.
            if (!hasLetter) continue;
            for (int k = 1; k < replacementCharset; ++k) {
                if (dictionary.lowerNext[k] <= 1) continue;
                std::string variant = line;
                for (char& b : variant) {
                    const int32_t p = dictionary.lowerPosition[0][static_cast<uint8_t>(b)];
                    // The letter is swapped for the one at the same position in charset k.
                    if (p > 0) b = static_cast<char>(dictionary.lowerLetter[k][p]);
                }
                probeWords.emplace(std::move(variant), probeValue++);
            }
        }
        // Starts the next file on a stride boundary, so that dividing a value by the stride gives
        // the file's index: after 37 lines, 37 becomes 1500.
        if (value % probeValueStride != 0)
            value = (value / probeValueStride + 1) * probeValueStride;
        ++dictionaryCount;
        std::fclose(file);
    }
}

}  // namespace lumox
