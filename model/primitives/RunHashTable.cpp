// Move-to-front search of a run entry in a window of seven.
#include "model/primitives/RunHashTable.h"

#include <cstring>

namespace lumox {

namespace {

constexpr int windowEntries = 7;
constexpr int entryBytes = 4;

}  // namespace

void RunHashTable::create(MemoryTally& tally, uint32_t entries) {
    // Six spare entries after the last one let a window starting at the last entry stay whole.
    storage.create(tally, (static_cast<std::size_t>(entries) + windowEntries - 1) * entryBytes);
    mask = entries - 1;
}

uint8_t* RunHashTable::find(uint32_t h) {
    const uint16_t checksum = static_cast<uint16_t>((h >> 16) ^ (h & 65535));
    uint8_t* start = storage.data() + static_cast<std::size_t>((h * 7) & mask) * entryBytes;
    int j = 0;
    for (; j < windowEntries; ++j) {
        uint8_t* entry = start + j * entryBytes;
        // An empty entry is claimed even when a matching one follows it.
        if (entry[2] == 0) {
            std::memcpy(entry, &checksum, 2);
            break;
        }
        uint16_t c;
        std::memcpy(&c, entry, 2);
        if (c == checksum) break;
    }
    if (j == 0) return start;
    if (j == windowEntries) {
        // No room and no match: the less used of the last two entries makes way for a new one.
        const int victim = start[6 * entryBytes + 2] > start[5 * entryBytes + 2] ? 5 : 6;
        std::memmove(start + entryBytes, start, static_cast<std::size_t>(victim) * entryBytes);
        std::memcpy(start, &checksum, 2);
        start[2] = 0;
        start[3] = 0;
        return start;
    }
    uint8_t found[entryBytes];
    std::memcpy(found, start + j * entryBytes, entryBytes);
    std::memmove(start + entryBytes, start, static_cast<std::size_t>(j) * entryBytes);
    std::memcpy(start, found, entryBytes);
    return start;
}

}  // namespace lumox
