// Block-wise XXH3-64 of a byte stream.
#include "coding/ContentDigest.h"

namespace lumox {

void ContentDigest::reset() {
    XXH3_64bits_reset(&state);
    used = 0;
}

void ContentDigest::drain() {
    XXH3_64bits_update(&state, block, used);
    used = 0;
}

void ContentDigest::add(const uint8_t* bytes, std::size_t n) {
    // Bytes added one at a time and still waiting in the block came first, so they must be hashed
    // before this buffer.
    drain();
    XXH3_64bits_update(&state, bytes, n);
}

uint64_t ContentDigest::value() {
    drain();
    return XXH3_64bits_digest(&state);
}

}  // namespace lumox
