// Temporary files beside the stored name, moved into place without replacing anything.
#include "app/files/RestoredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/files/InterruptCleanup.h"

namespace lumox {

namespace {

// ".lumox-PID-N": hidden, in the same directory (so the rename stays on one file system),
// unique per run and file, and short whatever the stored name's length.
std::string temporaryNameFor(unsigned attempt) {
    return ".lumox-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

}  // namespace

RestoredFile::~RestoredFile() {
    discard();
    if (directory >= 0) ::close(directory);
}

RestoredFile::RestoredFile(RestoredFile&& other) noexcept
    : directory(std::exchange(other.directory, -1)),
      finalName(std::move(other.finalName)),
      temporaryName(std::move(other.temporaryName)),
      file(std::exchange(other.file, nullptr)),
      interruptPlace(std::exchange(other.interruptPlace, -1)),
      hasMetadata(other.hasMetadata),
      mode(other.mode),
      modified(other.modified) {
    other.temporaryName.clear();
}

bool RestoredFile::create(int parent, const std::string& name) {
    directory = parent == AT_FDCWD ? AT_FDCWD : fcntl(parent, F_DUPFD_CLOEXEC, 0);
    if (directory == -1) return false;
    finalName = name;
    // A run renames or removes each temporary file before it makes the next, so the first
    // candidate is usually free; the others step past what a killed run of the same id left.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = temporaryNameFor(attempt);
        const int fd = openat(directory, candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        file = fdopen(fd, "wb");
        if (file == nullptr) {
            const int error = errno;
            ::close(fd);
            unlinkat(directory, candidate.c_str(), 0);
            errno = error;
            return false;
        }
        temporaryName = candidate;
        interruptPlace = removeOnInterrupt(directory, temporaryName);
        return true;
    }
    errno = EEXIST;
    return false;
}

void RestoredFile::keepMetadata(mode_t permissions, int64_t modifiedNanoseconds) {
    hasMetadata = true;
    mode = permissions;
    modified = modifiedNanoseconds;
}

bool RestoredFile::close() {
    if (file == nullptr) return true;
    int error = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) error = errno != 0 ? errno : EIO;
    if (hasMetadata && error == 0) {
        // The access time is the time of restoring, as tar sets it for archives that keep none.
        const int64_t second = 1000000000;
        const int64_t seconds = modified >= 0 ? modified / second : -((-modified - 1) / second) - 1;
        const timespec times[2] = {
            {0, UTIME_NOW},
            {static_cast<time_t>(seconds), static_cast<long>(modified - seconds * second)}};
        // The bytes are right all the same: the file is kept, and the user told.
        if (fchmod(fileno(file), mode) != 0 || futimens(fileno(file), times) != 0) {
            printError("lumox: %s: mode and time not restored: %s\n",
                       displayName(finalName).c_str(), std::strerror(errno));
        }
    }
    if (std::fclose(file) != 0 && error == 0) error = errno;
    file = nullptr;
    errno = error;
    return error == 0;
}

bool RestoredFile::moveTo(const std::string& target) {
    close();
    // No replace: the name may have appeared since it was found free.
    if (renameat2(directory, temporaryName.c_str(), directory, target.c_str(), RENAME_NOREPLACE) ==
        0) {
        forgetTemporaryName();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (linkat(directory, temporaryName.c_str(), directory, target.c_str(), 0) != 0) return false;
    unlinkat(directory, temporaryName.c_str(), 0);
    forgetTemporaryName();
    return true;
}

bool RestoredFile::commit() {
    if (moveTo(finalName)) return true;
    const int error = errno;
    discard();
    errno = error;
    return false;
}

bool RestoredFile::keepDamaged() {
    if (moveTo(finalName + damagedSuffix)) return true;
    discard();
    return false;
}

void RestoredFile::discard() {
    close();
    if (temporaryName.empty()) return;
    unlinkat(directory, temporaryName.c_str(), 0);
    forgetTemporaryName();
}

void RestoredFile::forgetTemporaryName() {
    keepOnInterrupt(std::exchange(interruptPlace, -1));
    temporaryName.clear();
}

}  // namespace lumox
