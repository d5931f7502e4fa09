// Whole reads and writes on a file descriptor: the retry loop every caller of read(2),
// pread(2) and write(2) needs, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumox {

// Reads `bytes` into `data` from the descriptor's position (offset < 0) or, without moving it,
// from `offset`, going on after interruptions and short reads. Returns how many were read, less
// than `bytes` only where the file ends, or -1 with errno set.
int64_t readFully(int fd, void* data, std::size_t bytes, int64_t offset = -1);

// Whether all `bytes` at `offset` were read: a file that ends before is as unreadable.
inline bool readAllAt(int fd, void* data, std::size_t bytes, uint64_t offset) {
    return readFully(fd, data, bytes, static_cast<int64_t>(offset)) == static_cast<int64_t>(bytes);
}

// Writes all `bytes` at the descriptor's position, going on after interruptions and short
// writes. False with errno set when a write fails.
bool writeFully(int fd, const void* data, std::size_t bytes);

}  // namespace lumox
