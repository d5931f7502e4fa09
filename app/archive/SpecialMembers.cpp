// Symbolic links and directories, stored and restored.
#include "app/archive/SpecialMembers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "app/files/SafePath.h"
#include "coding/ContentDigest.h"
#include "coding/FileType.h"

namespace lumox {

namespace {

// Stores symbolic links and directories as archive entries and recreates them on extraction. When
// storing, encodeSpecialMember writes the type byte and exactly the listed number of bytes, and
// returns the flags, mode, time and digest as a record. When restoring, restoreSpecialMember picks
// the kind from that record, decodes and checks all the bytes in memory, and only then opens the
// parent directory and hands over to restoreLink or restoreDirectory. Those two work relative to
// the parent's descriptor, which restoreSpecialMember closes afterwards. Times travel as a single
// nanosecond count and are split again on the way out.
int64_t nanosecondsOf(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Division truncates toward zero, so a time before 1970 leaves a negative remainder, which a
// timespec may not hold. For -1 the quotient is 0 and the rest -1; the correction gives second -1
// and 999999999 nanoseconds.
timespec timespecOf(int64_t nanoseconds) {
    const int64_t second = 1000000000;
    int64_t seconds = nanoseconds / second;
    int64_t rest = nanoseconds % second;
    if (rest < 0) {
        rest += second;
        seconds -= 1;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(rest)};
}

// Decodes the entry's bytes whole, or says why not (and prints it, as the file actions do).
FileOutcome decodeBytes(DecodedFile& stored, int64_t size, const ExpectedDigest& expected,
                        std::string& bytes) {
    // After any outcome but restored, the string may hold a partial or unverified decode, so
    // callers must check the outcome before using it.
    bytes.clear();
    ContentDigest digest;
    decodeEach(stored, size, &digest,
               [&](int c, int64_t) { bytes.push_back(static_cast<char>(c & 255)); });
    if (stored.dataCutOff()) {
        printOut("not restored: the archive ends inside its data\n");
        return FileOutcome::cutOff;
    }
    if (stored.status() != DecodeStatus::ok) {
        printOut("%s", stored.failureNote());
        return FileOutcome::notRestored;
    }
    // Without an expected digest the comparison is skipped, and a complete decode with good status
    // is enough.
    if (expected.has_value() && digest.value() != *expected) {
        printOut("checksum mismatch, not kept\n");
        return FileOutcome::checksumMismatch;
    }
    return FileOutcome::restored;
}

FileOutcome blocked(const std::string& path, const std::string& obstacle) {
    printError("lumox: %s: %s, not extracted\n", displayName(path).c_str(),
               displayName(obstacle).c_str());
    printOut("skipped    \n");
    return FileOutcome::notRestored;
}

// The error number is taken by value, so the caller's errno is captured before the reporting calls
// can change it.
FileOutcome failed(const std::string& path, int error) {
    reportSystemError(path, error);
    printOut("skipped    \n");
    return FileOutcome::notRestored;
}

FileOutcome restoreLink(int parent, const std::string& leaf, const std::string& path,
                        const std::string& target, const FileRecord& record) {
    struct stat info;
    // The name is examined without following it, so a dangling link still counts as present and is
    // compared rather than created again.
    if (fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(info.st_mode)) return blocked(path, path + " is not a symbolic link");
        // One byte more than the longest target, so an existing target that fills the buffer
        // cannot pass as equal to a stored one, which has at most 4095 bytes.
        std::vector<char> existing(static_cast<std::size_t>(maxLinkTargetBytes) + 1);
        const ssize_t n = readlinkat(parent, leaf.c_str(), existing.data(), existing.size());
        if (n >= 0 && std::string(existing.data(), static_cast<std::size_t>(n)) == target) {
            printOut("identical  \n");
            return FileOutcome::restored;
        }
        printOut("differ: the link points elsewhere\n");
        return FileOutcome::notRestored;
    }
    // Fails on a name that appeared meanwhile: nothing is ever replaced.
    if (symlinkat(target.c_str(), parent, leaf.c_str()) != 0) return failed(path, errno);
    const timespec modified = timespecOf(record.modifiedNanoseconds);
    const timespec times[2] = {modified, modified};
    // A zero time counts as none recorded, and the new link keeps the time of its creation.
    // AT_SYMLINK_NOFOLLOW puts the time on the link, not on what it points to.
    if (record.modifiedNanoseconds != 0)
        utimensat(parent, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    printOut("extracted  \n");
    return FileOutcome::restored;
}

FileOutcome restoreDirectory(int parent, const std::string& leaf, const std::string& path,
                             const FileRecord& record, mode_t creationMask) {
    // Owner-only until the stored mode is applied below. An existing entry is accepted here; the
    // open that follows decides whether it really is a directory.
    const bool made = mkdirat(parent, leaf.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return failed(path, errno);
    const int fd = openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return blocked(path, path + " is a symbolic link");
        if (errno == ENOTDIR) return blocked(path, path + " is not a directory");
        return failed(path, errno);
    }
    // As for files: permission bits less the umask, never set-user-ID, set-group-ID or sticky.
    // A record without either leaves the directory as it is (an archive without checksums).
    const bool kept = record.mode == 0 && record.modifiedNanoseconds == 0;
    bool applied = true;
    if (!kept) {
        const timespec modified = timespecOf(record.modifiedNanoseconds);
        const timespec times[2] = {modified, modified};
        // Mode and time go through the open descriptor, so they reach the directory that was
        // opened even if its name is changed meanwhile. For example, mode 02775 with mask 022
        // gives 0775 and then 0755.
        applied = fchmod(fd, static_cast<mode_t>(record.mode) & 0777 & ~creationMask) == 0 &&
                  futimens(fd, times) == 0;
    }
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    if (!applied) {
        printError("lumox: %s: mode and time not restored: %s\n", displayName(path).c_str(),
                   std::strerror(error));
    }
    printOut(!made && kept ? "identical  \n" : "extracted  \n");
    return FileOutcome::restored;
}

}  // namespace

std::optional<std::string> readLinkTarget(const std::string& path) {
    // readlink cuts a long target without reporting it. The extra byte makes that visible: a
    // result of 4096 means the target exceeds the limit, while 4095 is still accepted whole.
    std::vector<char> buffer(static_cast<std::size_t>(maxLinkTargetBytes) + 1);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n > maxLinkTargetBytes) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    // readlink adds no terminating zero, so the length must come from its result.
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

FileRecord encodeSpecialMember(ByteSink& sink, const std::string& path, MemberKind kind,
                               int64_t listedSize, bool& changed) {
    FileRecord record;
    record.flags = kind == MemberKind::symbolicLink ? fileIsSymbolicLink : fileIsDirectory;
    // A directory is looked at as it was walked: through a link when it was reached through one
    // (-L, or "link/" named), so its mode and time are those of the directory the files came
    // from. It holds no bytes, so following cannot store anything the walk did not.
    struct stat info;
    const bool found = kind == MemberKind::symbolicLink
                           ? lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)
                           : stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::string bytes;
    if (found && kind == MemberKind::symbolicLink) bytes = readLinkTarget(path).value_or("");
    // A directory has no bytes, so it counts as changed only if it is gone or was listed with a
    // size other than 0.
    changed = !found || static_cast<int64_t>(bytes.size()) != listedSize;
    if (found) {
        record.mode = static_cast<uint32_t>(info.st_mode & 07777);
        record.modifiedNanoseconds = nanosecondsOf(info.st_mtim);
    }
    // The entry must fill its listed size whatever the link holds now. With 10 bytes listed, a
    // 7-byte target gains three zeros and a 12-byte one loses its last two.
    bytes.resize(static_cast<std::size_t>(listedSize), '\0');
    sink.put(fileTypePlain);
    // The digest covers the bytes as written, padding or cut included, but not the type byte put
    // before them.
    ContentDigest digest;
    for (const char c : bytes) {
        sink.put(static_cast<uint8_t>(c));
        digest.add(static_cast<uint8_t>(c));
    }
    record.digest = digest.value();
    return record;
}

MemberKind kindOfRecord(const FileRecord& record) {
    // The link flag is tested first, so a record carrying both flags is a link.
    if ((record.flags & fileIsSymbolicLink) != 0) return MemberKind::symbolicLink;
    if ((record.flags & fileIsDirectory) != 0) return MemberKind::directory;
    return MemberKind::regular;
}

bool isDirectoryAt(int root, const std::string& path) {
    ParentDirectory parent = openParentDirectory(root, path);
    // Only the created state goes on to use and close the descriptor.
    if (parent.state != ExtractionTarget::State::created) return false;
    struct stat info;
    const bool directory =
        !parent.leaf.empty() &&
        fstatat(parent.descriptor, parent.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode);
    close(parent.descriptor);
    return directory;
}

FileOutcome restoreSpecialMember(DecodedFile& stored, int root, const std::string& path,
                                 const FileRecord& record, int64_t size,
                                 const ExpectedDigest& expected, mode_t creationMask) {
    const MemberKind kind = kindOfRecord(record);
    // A directory holds no bytes, a link no more than a link can: anything else is damage.
    const int64_t limit = kind == MemberKind::symbolicLink ? maxLinkTargetBytes : 0;
    if (size > limit || (kind == MemberKind::symbolicLink && size == 0)) {
        skipFile(stored, size);
        return FileOutcome::checksumMismatch;
    }
    std::string bytes;
    // Decoding and checking finish before the file system is touched, so a damaged entry creates
    // nothing.
    const FileOutcome decoded = decodeBytes(stored, size, expected, bytes);
    if (decoded != FileOutcome::restored) return decoded;
    // A target that was padded with zeros when stored matches its digest, so the checksum alone
    // would let it through. symlinkat would also stop at the first zero and create a link to a
    // shortened target.
    if (kind == MemberKind::symbolicLink && bytes.find('\0') != std::string::npos) {
        printOut("checksum mismatch, not kept\n");
        return FileOutcome::checksumMismatch;
    }
    ParentDirectory parent = openParentDirectory(root, path);
    if (parent.state == ExtractionTarget::State::blocked) return blocked(path, parent.obstacle);
    if (parent.state != ExtractionTarget::State::created) return failed(path, parent.error);
    FileOutcome outcome = FileOutcome::restored;
    // With no name left below the root there is nothing to create, and the stored mode and time
    // are not applied.
    if (parent.leaf.empty() || parent.leaf == ".") {
        // The extraction root itself ("dir/" or "."): left as it is.
        printOut("extracted  \n");
    } else if (kind == MemberKind::symbolicLink) {
        outcome = restoreLink(parent.descriptor, parent.leaf, path, bytes, record);
    } else {
        outcome = restoreDirectory(parent.descriptor, parent.leaf, path, record, creationMask);
    }
    close(parent.descriptor);
    return outcome;
}

}  // namespace lumox
