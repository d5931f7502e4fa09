// libFuzzer entry for the WRT decoder (built with LUMOX_FUZZ, clang only).
#include <cstddef>
#include <cstdint>

#include "WrtDecoderFuzzCase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lumox::fuzz::decodeWrtInput(data, size);
    return 0;
}
