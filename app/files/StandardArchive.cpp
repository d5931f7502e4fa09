// The archive on standard input or standard output.
#include "app/files/StandardArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/cli/Console.h"
#include "app/cli/Fatal.h"

namespace lumox {

namespace {

// Passes an archive through an unnamed temporary file on its way from standard input or to
// standard output. Reading drains descriptor 0 to its end before the caller gets a stream. Writing
// makes descriptor 1 a copy of standard error for the object's lifetime, and the destructor puts
// the saved output back. A run constructs the object, checks refused(), writes through
// openSpool(), closes those streams and then calls deliver().
constexpr std::size_t copyBufferBytes = 1 << 16;

// Writes all of `length` bytes to `fd`; false with errno on a failure.
bool writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        // A pipe may take fewer bytes than offered: if 4096 of 65536 go out, the loop comes round
        // for the other 61440.
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FILE* spoolStandardInput() {
    if (isatty(0) == 1) {
        printError(
            "lumox: standard input is a terminal: an archive is read from a file or a pipe\n");
        return nullptr;
    }
    FILE* spool = std::tmpfile();
    if (spool == nullptr) {
        reportSystemError("tmpfile");
        return nullptr;
    }
    char buffer[copyBufferBytes];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reportSystemError("standard input");
            std::fclose(spool);
            return nullptr;
        }
        if (n == 0) break;
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), spool) !=
            static_cast<std::size_t>(n)) {
            reportSystemError("tmpfile");
            std::fclose(spool);
            return nullptr;
        }
    }
    // Buffered bytes may reach the disk only here, so a full disk can first show now; rewind would
    // not report it.
    if (std::fflush(spool) != 0) {
        reportSystemError("tmpfile");
        std::fclose(spool);
        return nullptr;
    }
    std::rewind(spool);
    return spool;
}

StandardOutputArchive::StandardOutputArchive() {
    if (isatty(1) == 1) {
        printError(
            "lumox: standard output is a terminal: an archive is written to a file or a pipe\n");
        return;
    }
    FILE* spool = std::tmpfile();
    if (spool == nullptr) {
        reportSystemError("tmpfile");
        return;
    }
    // The unnamed file lives on through its own descriptor.
    const int descriptor = fcntl(fileno(spool), F_DUPFD_CLOEXEC, 3);
    std::fclose(spool);
    flushOut();
    // The lower bound 3 keeps the saved output off descriptors 0 to 2.
    archiveOutput = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (descriptor < 0 || archiveOutput < 0 || dup2(2, 1) < 0) {
        reportSystemError("standard output");
        if (descriptor >= 0) close(descriptor);
        return;
    }
    // Set last, so that refused() stays true after every early return above.
    spoolDescriptor = descriptor;
}

StandardOutputArchive::~StandardOutputArchive() {
    // Lines printed during the run must leave while descriptor 1 is still standard error, or they
    // would land behind the archive.
    flushOut();
    if (archiveOutput >= 0) {
        dup2(archiveOutput, 1);
        close(archiveOutput);
    }
    if (spoolDescriptor >= 0) close(spoolDescriptor);
}

FILE* StandardOutputArchive::openSpool() const {
    const int descriptor = fcntl(spoolDescriptor, F_DUPFD_CLOEXEC, 3);
    if (descriptor < 0) return nullptr;
    // fdopen does not truncate, even with "w+b", so a later stream still finds what an earlier one
    // wrote. Duplicated descriptors share one file position.
    FILE* stream = fdopen(descriptor, "w+b");
    if (stream == nullptr) close(descriptor);
    return stream;
}

bool StandardOutputArchive::deliver() {
    // The run's lines reach standard error first: a reader that stops early (`| head`) ends the
    // run with SIGPIPE, which would lose them.
    flushOut();
    char buffer[copyBufferBytes];
    for (off_t offset = 0;;) {
        // pread keeps its own offset, so the copy starts at byte 0 wherever the spool's streams
        // left the shared position.
        const ssize_t n = pread(spoolDescriptor, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(archiveOutput, buffer, static_cast<std::size_t>(n))) return false;
        offset += n;
    }
}

}  // namespace lumox
