// A saved model state: the primed model written to a file and loaded back bit for bit.
#pragma once

#include <cstdint>

#include "model/ModelContext.h"

namespace lumox {

// What a snapshot must match to be loaded: the level, the bytes that were primed, and the
// program that primed them.
struct SnapshotKey {
    int32_t level = 0;
    uint64_t dictionaryDigest = 0;  // XXH3-64 of the primed dictionary bytes
    uint64_t buildIdentity = 0;     // modelBuildIdentity() of the program that saved it
};

// This build's model: its version number and a digest of the sources that decide what priming
// leaves in the model.
uint64_t modelBuildIdentity();

// Writes the state of `model` (primed, with its tables) under `key` to the file open for
// writing at `fd`, from its start. False when a write fails.
bool writeModelSnapshot(int fd, const SnapshotKey& key, ModelContext& model);

// Whether the file open at `fd` begins as a snapshot of any build does.
bool hasSnapshotMagic(int fd);

// Why a snapshot was or was not loaded.
enum class SnapshotRead {
    loaded,
    unreadable,  // short, or a read failed
    otherKey,    // another level, dictionary, program or format
    damaged,     // a digest or the compressed data does not match
    outOfRange,  // whole and undamaged, but a value in it lies outside its bound
};

// Loads the snapshot in the file open for reading at `fd` into `model`, created at the key's
// level (best with its tables left unfilled: TableFill::none). A snapshot is untrusted input:
// it is `loaded` only when every value in it keeps its bound (checkModelState). After anything
// but `loaded` the model may hold part of the snapshot: restart() it before it is primed.
SnapshotRead readModelSnapshot(int fd, const SnapshotKey& key, ModelContext& model);

}  // namespace lumox
