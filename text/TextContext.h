// The text layer's run-wide state: the dictionary tables, the discovered dictionaries, the
// corruption flag and what detection carries from file to file. One per run; a test or a fuzz
// case makes a fresh one. What is chosen for one file travels as a TextDetection instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "text/DictionaryDiscovery.h"
#include "text/TextNotes.h"
#include "text/WrtDictionary.h"
#include "text/WrtFormat.h"

namespace lumox {

struct TextContext {
    // The short dictionary the latest detection chose (an index into discovery's names, -1 for
    // none), which the next one favours.
    int32_t previousShortDictionary = -1;
    // Raised by the decoder on a word code that names no word (or a header no writer makes);
    // never cleared in a run: later encodes stop and later decodes end early.
    bool streamCorrupt = false;
    // Who hears of a dictionary that cannot be used or a corrupt stream; null: nobody.
    TextNotes* notes = nullptr;

    // Where the dictionaries are: the program's directory with its trailing '/', or empty for
    // the current directory.
    std::string dictionaryDirectory;
    // The directory as dictionary paths name it: with "./" after it ("/usr/bin/./temp_..."),
    // as the messages that name a dictionary show it.
    std::string dictionaryBase() const { return dictionaryDirectory + "./"; }

    WrtDictionary dictionary;
    DictionaryDiscovery discovery;
};

}  // namespace lumox
