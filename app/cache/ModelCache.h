// Primed models kept between runs: where they live, which of them may be trusted, and priming
// that uses them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/cache/ModelSnapshot.h"
#include "app/cache/PrimingDictionary.h"
#include "model/ModelContext.h"

namespace lumox {

// The snapshots in a cache directory, with the temporary files of runs still writing one,
// together stay below this: after one is written, the least recently used (loaded or written)
// are removed until the rest fit. Every level of one dictionary takes about 500 MB together.
constexpr uint64_t modelCacheLimitBytes = uint64_t{512} << 20;

// Where the cache lives: $LUMOX_CACHE_DIR, else $XDG_CACHE_HOME/lumox, else $HOME/.cache/lumox,
// each only when it is an absolute path (a relative one is ignored, as the XDG rules say of
// every such variable: it would put the cache wherever the run happens to start). `directory`
// is empty when LUMOX_CACHE_DIR is "off" or no directory is known; `ignored` names the relative
// LUMOX_CACHE_DIR and XDG_CACHE_HOME that were passed over, for a note each.
struct IgnoredSetting {
    const char* variable;
    std::string value;
};
struct CacheLocation {
    std::string directory;
    std::vector<IgnoredSetting> ignored;
};
CacheLocation modelCacheLocation();

// "model-<level>-<the dictionary digest in 16 hex digits>.snapshot": one file per level and
// dictionary, which a snapshot of another build replaces.
std::string snapshotFileName(const SnapshotKey& key);

// Why a cache directory or snapshot file must not be used, or null when it may: like ssh with
// its own files, only what belongs to the user running lumox (or to root) and what nobody else
// can write is trusted. Another user who could write it could make every archive of this user
// unreadable elsewhere.
const char* untrustedBecause(const struct stat& info);

// A cache directory opened once and checked; every file in it is then reached through its
// descriptor, so that the directory checked is the one used.
class CacheDirectory {
public:
    enum class Status { opened, missing, untrusted, failed };

    // Opens `path` and checks it. With `create` a missing directory is made first, with its
    // missing parents, private to the user.
    CacheDirectory(const std::string& path, bool create);
    ~CacheDirectory();
    CacheDirectory(const CacheDirectory&) = delete;
    CacheDirectory& operator=(const CacheDirectory&) = delete;

    Status status() const { return state; }
    // With `untrusted`: why (see untrustedBecause).
    const char* problem() const { return reason; }
    int descriptor() const { return fd; }
    const std::string& path() const { return where; }

private:
    std::string where;
    int fd = -1;
    Status state = Status::failed;
    const char* reason = nullptr;
};

enum class CacheLoad { loaded, missing, rejected, untrusted };

// Loads the snapshot for `key` from `directory` (opened) into `model` (see readModelSnapshot:
// after anything but `loaded` the model must be restarted before it is primed). `untrusted`
// leaves the reason in `problem`.
CacheLoad loadCachedModel(const CacheDirectory& directory, const SnapshotKey& key,
                          ModelContext& model, const char** problem = nullptr);

// Saves the primed `model` as the snapshot for `key` in `directory` (opened): under a temporary
// name (TemporarySnapshot), renamed into place, so that no run ever sees half a file; a
// terminating signal removes the temporary file. Then trims the directory to
// modelCacheLimitBytes. False when the snapshot could not be saved.
bool storeCachedModel(const CacheDirectory& directory, const SnapshotKey& key, ModelContext& model);

// Brings the model, created with its tables unfilled (createHistory(level, TableFill::none)),
// to its primed state: from the cache when it holds a good snapshot for this level, dictionary
// and program, otherwise by filling the tables, priming and then saving a snapshot. Either way
// the model is bit for bit what priming gives. A cache that may not be trusted is not used, with
// one line on standard error saying why; otherwise silent, unless `reportCache` (-v) or
// LUMOX_CACHE_VERBOSE is set, when one line on standard error says what the cache did.
void primeModelCached(ModelContext& model, const PrimingDictionary& dictionary,
                      bool reportCache = false);

}  // namespace lumox
