// One fuzz case of the WRT decoder, shared by the libFuzzer target and the seed replay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumox::fuzz {

// Input: two bytes of listed size (most significant first), then the bytes the archive coder
// hands out at level 0 (the code stream and whatever follows it). Extracts one file through a
// fresh run's FileDecoder with the fixture dictionary; inputs are capped at 64 KiB.
void decodeWrtInput(const uint8_t* data, std::size_t size);

}  // namespace lumox::fuzz
