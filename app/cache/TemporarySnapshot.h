// The temporary file a snapshot is written to before it is renamed into place, and how trimming
// tells one that a dead run left behind from one that a run is still writing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace lumox {

// Who writes a temporary snapshot: the kernel it runs on (a digest of the kernel's boot and of
// the PID namespace the process is counted in) and its process ID. Both are in the file's name,
// so that a run on the same kernel and in the same namespace can prove the writer dead (no
// process has that ID) from the name alone. A lock cannot prove it: a cache directory shared
// between hosts (NFS with local locks, some FUSE file systems) may keep locks on each host.
struct SnapshotWriter {
    uint64_t kernel = 0;  // 0 when the kernel could not be told: such a writer is never proven dead
    int64_t process = 0;  // 1 .. maxProcessId
};

// Linux's PID_MAX_LIMIT: no process ID is larger.
constexpr int64_t maxProcessId = int64_t{1} << 22;

// This process as a writer.
SnapshotWriter thisWriter();

// Whether `writer` has certainly ended: it ran on this kernel, in this PID namespace, and no
// process has its ID now. A writer of another host or namespace, or one whose ID a new process
// has taken, is not proven dead.
bool writerIsDead(const SnapshotWriter& writer);

// A temporary file that is not proven dead is left alone this long after it was last written to:
// past it, its writer has died where it cannot be seen (or has been stopped for an hour, and its
// save fails harmlessly: the snapshot is only not saved).
constexpr time_t abandonedAfterSeconds = 3600;

// ".<final name>.<kernel: 16 lowercase hex digits>-<process in decimal>.<6 letters or digits>".
// The letters tell apart the files of one process.
constexpr std::size_t temporaryLetters = 6;
std::string temporarySnapshotName(const std::string& finalName, const SnapshotWriter& writer,
                                  const std::string& letters);

// The final name and the writer of a temporary snapshot's name, or nothing when `name` is not
// exactly of that form (the final name inside is not checked).
struct TemporaryName {
    std::string finalName;
    SnapshotWriter writer;
};
std::optional<TemporaryName> parseTemporarySnapshotName(const std::string& name);

// The temporary file a snapshot is written to: a name of its own beside the final one, removed
// by a terminating signal (registered before the file exists, so that no moment is left in
// between) and by the destructor unless it has been renamed into place.
class TemporarySnapshot {
public:
    // Creates the file in the directory open at `directory`; descriptor() < 0 when that fails.
    TemporarySnapshot(int directory, const std::string& finalName);
    ~TemporarySnapshot();
    TemporarySnapshot(const TemporarySnapshot&) = delete;
    TemporarySnapshot& operator=(const TemporarySnapshot&) = delete;

    int descriptor() const { return fd; }

    // Renames the file to `finalName`, then closes it. False when either fails; the final name is
    // then removed too.
    bool commit(const std::string& finalName);

private:
    int directory;
    int fd = -1;
    std::string name;
    int place = -1;
};

}  // namespace lumox
