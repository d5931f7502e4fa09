// The decoder's start; the per-bit work is inline in the header.
#include "coding/ArithmeticDecoder.h"

namespace lumox {

ArithmeticDecoder::ArithmeticDecoder(FILE* stream) : file(stream) {
    for (int i = 0; i < 4; ++i) window = (window << 8) + readByte();
}

}  // namespace lumox
