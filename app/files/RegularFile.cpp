// Regular-file opening.
#include "app/files/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"

namespace lumox {

// Opens first and asks questions of the descriptor afterwards, so that what was checked is what is
// read. openMember builds on openRegularFile and adds the comparison with the archive being
// written; reportUnstorableMember turns its outcome into the user's message. A descriptor leaves
// these functions only with the status opened, and the caller then has to close it.
RegularFile openRegularFile(int directory, const std::string& name, int extraFlags) {
    RegularFile result;
    // O_NONBLOCK: opening a FIFO without a writer, or a terminal, returns at once.
    const int fd = openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    if (fstat(fd, &result.info) != 0) {
        // errno is saved before close, which may change it.
        result.error = errno;
        close(fd);
        return result;
    }
    if (!S_ISREG(result.info.st_mode)) {
        result.status = RegularOpen::notRegular;
        close(fd);
        return result;
    }
    // O_NONBLOCK was only needed to get past the open; readers expect a blocking descriptor.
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

// The nanoseconds count too: a file rewritten at the same size within the same second still
// differs there.
bool changedSince(const struct stat& listed, const struct stat& now) {
    return listed.st_dev != now.st_dev || listed.st_ino != now.st_ino ||
           listed.st_size != now.st_size || listed.st_mtim.tv_sec != now.st_mtim.tv_sec ||
           listed.st_mtim.tv_nsec != now.st_mtim.tv_nsec;
}

MemberFile openMember(int directory, const std::string& name, const FileIdentity& archive) {
    const RegularFile file = openRegularFile(directory, name);
    MemberFile member;
    member.info = file.info;
    member.error = file.error;
    switch (file.status) {
        case RegularOpen::opened:
            // Device and inode are compared, so the archive is recognised under another name or
            // hard link as well.
            if (isSameFile(file.info, archive)) {
                close(file.descriptor);
                member.status = MemberOpen::isArchive;
                return member;
            }
            member.status = MemberOpen::opened;
            member.descriptor = file.descriptor;
            return member;
        case RegularOpen::notRegular:
            member.status = MemberOpen::notRegular;
            return member;
        case RegularOpen::failed:
            // `member` starts out as failed and already has its error.
            break;
    }
    return member;
}

void reportUnstorableMember(const std::string& name, const MemberFile& member) {
    const char* note = nullptr;
    switch (member.status) {
        case MemberOpen::opened:
            return;
        case MemberOpen::failed:
            reportSystemError(name, member.error);
            return;
        case MemberOpen::notRegular:
            note = "not a regular file, not stored";
            break;
        case MemberOpen::isArchive:
            note = "the archive itself, not stored";
            break;
    }
    // `note` is set here: the two statuses without one have returned.
    printError("lumox: %s: %s\n", displayName(name).c_str(), note);
}

}  // namespace lumox
