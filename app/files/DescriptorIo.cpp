// The retry loops of whole reads and writes.
#include "app/files/DescriptorIo.h"

#include <unistd.h>

#include <cerrno>

namespace lumox {

int64_t readFully(int fd, void* data, std::size_t bytes, int64_t offset) {
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = offset < 0
                              ? read(fd, p + done, bytes - done)
                              : pread(fd, p + done, bytes - done,
                                      static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool writeFully(int fd, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error would loop for ever: report it as a
        // full disk.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace lumox
