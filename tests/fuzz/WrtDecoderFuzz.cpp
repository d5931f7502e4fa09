// The WRT decoder's fuzz entry, for libFuzzer and the seed replay.
#include <cstddef>
#include <cstdint>

#include "WrtDecoderFuzzCase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lumox::fuzz::decodeWrtInput(data, size);
    return 0;
}
