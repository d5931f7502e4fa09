// Regular-file opening.
#include "app/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lumox {

// Opens first and asks afterwards: fstat looks at the descriptor, so a name that changes in
// between cannot alter the answer. Once the open has succeeded, each failure closes the descriptor
// and leaves result.descriptor at -1, and errno is saved before close, which may overwrite it.
RegularFile openRegularFile(int directory, const std::string& name, int extraFlags) {
    RegularFile result;
    // O_NONBLOCK: opening a FIFO without a writer, or a terminal, returns at once.
    const int fd = openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    if (fstat(fd, &result.info) != 0) {
        result.error = errno;
        close(fd);
        return result;
    }
    if (!S_ISREG(result.info.st_mode)) {
        result.status = RegularOpen::notRegular;
        close(fd);
        return result;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result.error = errno;
        close(fd);
        return result;
    }
    result.status = RegularOpen::opened;
    result.descriptor = fd;
    return result;
}

}  // namespace lumox
