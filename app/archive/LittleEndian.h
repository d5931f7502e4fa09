// Little-endian integers in the binary parts of an archive (its trailers and segment frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumox {

inline void putLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 255));
}

// Reads `bytes` bytes at `at` and moves `at` past them; the caller has checked that they are
// there.
inline uint64_t getLittleEndian(const std::string& in, std::size_t& at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    at += static_cast<std::size_t>(bytes);
    return value;
}

}  // namespace lumox
