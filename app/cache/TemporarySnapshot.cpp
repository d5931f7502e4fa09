// Temporary snapshots: their names, their writers, and the file itself.
#include "app/cache/TemporarySnapshot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

#include "app/files/DescriptorIo.h"
#include "app/files/InterruptCleanup.h"

namespace lumox {

namespace {

// Names are both drawn from this alphabet and checked against it when parsed, so the two cannot
// drift apart.
constexpr const char* letterAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kernelDigits = 16;
// A random UUID the kernel draws at each boot.
constexpr const char* bootIdPath = "/proc/sys/kernel/random/boot_id";
// The PID namespace this process's IDs are counted in, whichever namespace /proc was mounted for.
constexpr const char* pidNamespacePath = "/proc/self/ns/pid";

// Hashes the boot ID with the device and inode of the PID namespace, because a process ID means
// something only within one boot and one namespace. When either cannot be read the result is 0,
// and writerIsDead then never calls the writer dead.
uint64_t kernelIdentity() {
    char boot[64];
    const int fd = open(bootIdPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int64_t bootBytes = readFully(fd, boot, sizeof boot);
    close(fd);
    struct stat space;
    if (bootBytes <= 0 || stat(pidNamespacePath, &space) != 0) return 0;
    XXH3_state_t* state = XXH3_createState();
    if (state == nullptr) return 0;
    XXH3_64bits_reset(state);
    XXH3_64bits_update(state, boot, static_cast<std::size_t>(bootBytes));
    const uint64_t namespaceId[2] = {static_cast<uint64_t>(space.st_dev),
                                     static_cast<uint64_t>(space.st_ino)};
    XXH3_64bits_update(state, namespaceId, sizeof namespaceId);
    const uint64_t digest = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return digest == 0 ? 1 : digest;  // 0 means unknown
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A process ID as written: 1 to 7 decimal digits without a leading zero, at most maxProcessId.
std::optional<int64_t> parseProcessId(const std::string& digits) {
    // Seven digits cannot overflow `value`. The leading zero test also refuses "0" itself, so the
    // smallest ID is 1.
    if (digits.empty() || digits.size() > 7 || digits[0] == '0') return std::nullopt;
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > maxProcessId) return std::nullopt;
    return value;
}

// The letters need not be unique: the constructor creates its file with O_EXCL and draws again
// when the name is taken.
std::string randomLetters() {
    std::random_device random;
    const std::size_t count = std::strlen(letterAlphabet);
    std::string letters;
    for (std::size_t i = 0; i < temporaryLetters; ++i) letters += letterAlphabet[random() % count];
    return letters;
}

}  // namespace

SnapshotWriter thisWriter() { return {kernelIdentity(), static_cast<int64_t>(getpid())}; }

// False means alive or unknown. A writer of another boot or namespace is never called dead, since
// its ID cannot be looked up here. The range check also keeps 0 and negative IDs from kill(),
// which would address process groups.
bool writerIsDead(const SnapshotWriter& writer) {
    if (writer.kernel == 0 || writer.process < 1 || writer.process > maxProcessId ||
        writer.kernel != kernelIdentity())
        return false;
    // Signal 0 only asks whether the process exists; EPERM means it does (another user's).
    return kill(static_cast<pid_t>(writer.process), 0) != 0 && errno == ESRCH;
}

// For "m5", kernel 0x1f and process 42 the name is ".m5.000000000000001f-42." followed by the
// letters. The fixed 16 digits let the parser find the '-' by position.
std::string temporarySnapshotName(const std::string& finalName, const SnapshotWriter& writer,
                                  const std::string& letters) {
    char owner[48];
    std::snprintf(owner, sizeof owner, "%016" PRIx64 "-%" PRId64, writer.kernel, writer.process);
    return "." + finalName + "." + owner + "." + letters;
}

// Undoes temporarySnapshotName. It works from the end because the final name may itself contain
// dots, while the owner and the letters cannot.
std::optional<TemporaryName> parseTemporarySnapshotName(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return std::nullopt;
    const std::size_t lettersDot = name.rfind('.');
    if (lettersDot == 0 || name.size() - lettersDot - 1 != temporaryLetters) return std::nullopt;
    for (std::size_t i = lettersDot + 1; i < name.size(); ++i) {
        if (std::strchr(letterAlphabet, name[i]) == nullptr) return std::nullopt;
    }
    // lettersDot is not 0 here, so the subtraction cannot wrap. An ownerDot below 2 would leave
    // the final name empty.
    const std::size_t ownerDot = name.rfind('.', lettersDot - 1);
    if (ownerDot == std::string::npos || ownerDot < 2) return std::nullopt;
    const std::string owner = name.substr(ownerDot + 1, lettersDot - ownerDot - 1);
    // The shortest owner has 18 characters: 16 hex digits, '-' and one decimal digit.
    if (owner.size() < kernelDigits + 2 || owner[kernelDigits] != '-') return std::nullopt;
    uint64_t kernel = 0;
    for (std::size_t i = 0; i < kernelDigits; ++i) {
        if (!isLowerHex(owner[i])) return std::nullopt;
        // Each digit shifts the earlier ones up four bits: "1f" gives 1, then 1 * 16 + 15 = 31.
        kernel = kernel << 4 |
                 static_cast<uint64_t>(owner[i] <= '9' ? owner[i] - '0' : owner[i] - 'a' + 10);
    }
    const std::optional<int64_t> process = parseProcessId(owner.substr(kernelDigits + 1));
    if (!process) return std::nullopt;
    return TemporaryName{name.substr(1, ownerDot - 1), {kernel, *process}};
}

TemporarySnapshot::TemporarySnapshot(int dir, const std::string& finalName) : directory(dir) {
    const SnapshotWriter writer = thisWriter();
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string candidate = temporarySnapshotName(finalName, writer, randomLetters());
        // The name holds this process's ID, so no other live run can create it: a signal may
        // remove it even before it exists.
        place = removeOnInterrupt(directory, candidate);
        // O_EXCL refuses any existing file, so the one opened here is new and the destructor may
        // remove it.
        const int created = openat(directory, candidate.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Saved at once, because keepOnInterrupt may change errno before it is tested.
        const int error = errno;
        if (created >= 0) {
            fd = created;
            name = candidate;
            return;
        }
        // A file of a dead process that had this ID, or one of this process's own.
        keepOnInterrupt(place);
        place = -1;
        // Only a taken name is worth another draw; other errors end the attempts.
        if (error != EEXIST) return;
    }
}

// Removes a file that was not committed. The interrupt registration is withdrawn last, so a signal
// during the removal still finds the name. After a commit that got past its rename, fd is -1 and
// the file is left alone.
TemporarySnapshot::~TemporarySnapshot() {
    if (fd >= 0) {
        unlinkat(directory, name.c_str(), 0);
        close(fd);
    }
    keepOnInterrupt(place);
}

bool TemporarySnapshot::commit(const std::string& finalName) {
    // Both names are in one directory, so the rename replaces an older snapshot in one step. If it
    // fails, fd stays open and the destructor removes the temporary file.
    if (renameat(directory, name.c_str(), directory, finalName.c_str()) != 0) return false;
    keepOnInterrupt(place);
    place = -1;
    const bool closed = close(fd) == 0;
    // Keeps the destructor from closing the descriptor a second time, even when close() failed.
    fd = -1;
    // close() can report a late write error; the file already has its final name by then, so it is
    // removed under that name.
    if (!closed) unlinkat(directory, finalName.c_str(), 0);
    return closed;
}

}  // namespace lumox
