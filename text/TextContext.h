// The text layer's run-wide state: dictionary, options, detection results, corruption flag.
#pragma once

#include <cstdint>

namespace lumox {

struct TextContext {
    int32_t wrtOptions = 0;
    int32_t selectedDictionary = 0;
    int32_t selectedShortDictionary = 0;
    bool streamCorrupt = false;
};

}  // namespace lumox
