// Hashed context store: bit histories, runs and six (or five) mixer inputs per context per bit.
#pragma once

#include <cstdint>
#include <vector>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/BucketHashTable.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/NeuralMixer.h"
#include "model/primitives/RandomTable.h"
#include "model/primitives/StateEstimator.h"

namespace lumox {

class ContextStateTable {
public:
    // sizeBytes: a power of two, at least 64 (64-bit: the largest table is 2^31 bytes).
    // tagBits: 3 for the ordinary tables (6 inputs per context), 0 for the small short-memory
    // ones (5 inputs). The random table drives the damping of high states.
    void create(MemoryTally& tally, uint64_t sizeBytes, int contextCount, int tagBits,
                RandomTable& random);

    // Called contextCount times at bit position 0, before mix().
    void setContext(uint32_t x);

    // Once per bit: updates the states with `bit` (just coded), selects the slots for the bit
    // at `bitPosition` (0..7) of `partialByte` (1..255), adds the inputs and returns how many
    // contexts have a non-zero state for that bit. lastByte is the byte completed last.
    int mix(NeuralMixer& mixer, int bit, int partialByte, int bitPosition, int lastByte);

    int contextsSetCount() const { return contextsSet; }

private:
    // Implementation-defined members (slot references, hashes, estimators) live here.
    int contextCount = 0;
    int tagBits = 3;
    int contextsSet = 0;
    BucketHashTable table;
    RandomTable* random = nullptr;
    AlignedArray<uint32_t> currentSlotByte;
    AlignedArray<uint32_t> byteSlot;
    AlignedArray<uint32_t> runSlot;
    AlignedArray<uint32_t> contextHash;
    std::vector<StateEstimator> estimators;
};

}  // namespace lumox
