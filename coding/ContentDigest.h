// The XXH3-64 digest of a file's bytes, taken while they are coded or restored, so that no file
// is read twice. Bytes are gathered in a small block and hashed a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#define XXH_STATIC_LINKING_ONLY  // XXH3_state_t by value: no allocation per file
#include <xxhash.h>

namespace lumox {

class ContentDigest {
public:
    ContentDigest() { reset(); }

    // Starts a new digest.
    void reset();
    // One byte, 0..255.
    void add(int byte) {
        block[used++] = static_cast<uint8_t>(byte);
        if (used == sizeof block) [[unlikely]]
            drain();
    }
    void add(const uint8_t* bytes, std::size_t n);
    // The digest of every byte added since the last reset (adding may go on).
    uint64_t value();

    // XXH3-64 of a whole buffer.
    static uint64_t of(const void* bytes, std::size_t n) { return XXH3_64bits(bytes, n); }

private:
    void drain();

    XXH3_state_t state;
    std::size_t used = 0;
    uint8_t block[4096];
};

}  // namespace lumox
