// A stdio stream over a file's prefix, through a cookie that reads with pread.
#include "app/files/FilePrefix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace lumox {

namespace {

// Serves reads from a heap cookie with its own descriptor, position and end, so that stdio sees a
// file that stops early. openFilePrefix fills the cookie and hands it to fopencookie; stdio then
// calls the read and seek callbacks, and fclose on the stream frees the cookie through
// closePrefix.
struct Prefix {
    int fd = -1;
    off64_t position = 0;
    off64_t length = 0;
};

ssize_t readPrefix(void* cookie, char* buffer, std::size_t size) {
    Prefix& prefix = *static_cast<Prefix*>(cookie);
    // A seek may leave the position past the end; `left` would then be negative and turn into a
    // huge size.
    if (prefix.position >= prefix.length) return 0;
    const off64_t left = prefix.length - prefix.position;
    // With length 100 and position 90, a request for 4096 bytes reads 10, and the next call
    // returns 0, the end of the file.
    if (static_cast<off64_t>(size) > left) size = static_cast<std::size_t>(left);
    const ssize_t n = pread(prefix.fd, buffer, size, prefix.position);
    if (n > 0) prefix.position += n;
    return n;
}

int seekPrefix(void* cookie, off64_t* offset, int whence) {
    Prefix& prefix = *static_cast<Prefix*>(cookie);
    off64_t base = 0;
    if (whence == SEEK_CUR) base = prefix.position;
    if (whence == SEEK_END) base = prefix.length;
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    prefix.position = base + *offset;
    *offset = prefix.position;
    return 0;
}

int closePrefix(void* cookie) {
    Prefix* prefix = static_cast<Prefix*>(cookie);
    const int result = close(prefix->fd);
    delete prefix;
    return result;
}

}  // namespace

FILE* openFilePrefix(FILE* file, int64_t length) {
    const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const off64_t size = lseek64(fd, 0, SEEK_END);
    auto* prefix = new (std::nothrow) Prefix{fd, 0, size < length ? size : length};
    if (prefix == nullptr) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    const cookie_io_functions_t functions{readPrefix, nullptr, seekPrefix, closePrefix};
    FILE* stream = fopencookie(prefix, "rb", functions);
    // A failed fopencookie does not call the close callback, so the descriptor and the cookie are
    // released here.
    if (stream == nullptr) closePrefix(prefix);
    return stream;
}

}  // namespace lumox
