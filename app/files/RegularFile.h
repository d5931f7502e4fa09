// Opening a file to read only when it is a regular file: never blocks on a FIFO or a device.
#pragma once

#include <sys/stat.h>

#include <string>

namespace lumox {

enum class RegularOpen { opened, failed, notRegular };

struct RegularFile {
    RegularOpen status = RegularOpen::failed;
    int descriptor = -1;    // open for reading (blocking) when status is opened, else -1
    int error = 0;          // errno when status is failed
    struct stat info = {};  // of the opened descriptor, when it could be had
};

// Opens `name` (relative to `directory`, a directory descriptor or AT_FDCWD) without blocking,
// checks what the descriptor (not the name) refers to, and only for a regular file clears
// O_NONBLOCK and keeps it open. `extraFlags` adds open flags such as O_NOFOLLOW.
RegularFile openRegularFile(int directory, const std::string& name, int extraFlags = 0);

// Which file a descriptor or name refers to, whatever names it has.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

inline FileIdentity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino, true}; }
inline bool isSameFile(const struct stat& info, const FileIdentity& file) {
    return file.known && info.st_dev == file.device && info.st_ino == file.inode;
}

// Whether the file `now` describes is no longer the one `listed` described as it was: another
// file, another size or another modification time.
bool changedSince(const struct stat& listed, const struct stat& now);

// A file to be stored: opened with openRegularFile, and never the archive being written.
enum class MemberOpen { opened, failed, notRegular, isArchive };

struct MemberFile {
    MemberOpen status = MemberOpen::failed;
    int descriptor = -1;  // open for reading when status is opened, else -1
    int error = 0;        // errno when status is failed
    struct stat info = {};
};

// Opens the member `name` (relative to `directory` or AT_FDCWD) for reading.
MemberFile openMember(int directory, const std::string& name, const FileIdentity& archive);

// The per-name note on standard error for a member that cannot be stored (status not opened):
// the system error report, "NAME: not a regular file, not stored" or "NAME: the archive
// itself, not stored".
void reportUnstorableMember(const std::string& name, const MemberFile& member);

}  // namespace lumox
