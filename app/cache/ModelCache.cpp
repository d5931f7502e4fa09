// The model cache directory: finding it, loading and saving snapshots, keeping it small.
#include "app/cache/ModelCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/cache/ModelPriming.h"
#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"

namespace lumox {

namespace {

constexpr const char* snapshotPrefix = "model-";
constexpr const char* snapshotSuffix = ".snapshot";
// A temporary name is the final one with a dot in front and six random characters behind.
constexpr const char* temporaryPrefix = ".model-";
// A temporary file this old belongs to a run that died while writing it.
constexpr time_t staleTemporarySeconds = 3600;

bool verbose() {
    const char* v = std::getenv("LUMOX_CACHE_VERBOSE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

void note(bool asked, const char* what, const std::string& path) {
    if (asked || verbose())
        printError("lumox: model cache: %s %s\n", what, displayName(path).c_str());
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool endsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// mkdir -p, private to the user as a cache directory should be.
bool makeDirectories(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

struct CachedFile {
    std::string name;
    uint64_t bytes;
    timespec modified;
};

bool olderThan(const CachedFile& a, const CachedFile& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    return a.modified.tv_nsec < b.modified.tv_nsec;
}

// Removes dead runs' temporary files, then the least recently used snapshots until the rest
// fit the limit; `kept` (just written) stays whatever its size.
void trimCache(const std::string& directory, const std::string& kept) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return;
    std::vector<CachedFile> snapshots;
    uint64_t total = 0;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const bool snapshot = startsWith(name, snapshotPrefix) && endsWith(name, snapshotSuffix);
        if (!snapshot && !startsWith(name, temporaryPrefix)) continue;
        struct stat s;
        if (fstatat(dirfd(dir), name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(s.st_mode))
            continue;
        if (!snapshot) {
            if (now - s.st_mtim.tv_sec > staleTemporarySeconds)
                unlinkat(dirfd(dir), name.c_str(), 0);
            continue;
        }
        total += static_cast<uint64_t>(s.st_size);
        if (name != kept) snapshots.push_back({name, static_cast<uint64_t>(s.st_size), s.st_mtim});
    }
    std::sort(snapshots.begin(), snapshots.end(), olderThan);
    for (const CachedFile& f : snapshots) {
        if (total <= modelCacheLimitBytes) break;
        if (unlinkat(dirfd(dir), f.name.c_str(), 0) == 0) total -= f.bytes;
    }
    closedir(dir);
}

}  // namespace

std::string modelCacheDirectory() {
    const char* chosen = std::getenv("LUMOX_CACHE_DIR");
    if (chosen != nullptr && *chosen != '\0') {
        if (std::strcmp(chosen, "off") == 0) return "";
        return chosen;
    }
    // The base directory must be absolute; a relative one is ignored, as for every XDG variable.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/lumox";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/lumox";
    return "";
}

std::string snapshotFileName(const SnapshotKey& key) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d-%016llx%s", snapshotPrefix, key.level,
                  static_cast<unsigned long long>(key.dictionaryDigest), snapshotSuffix);
    return name;
}

CacheLoad loadCachedModel(const std::string& directory, const SnapshotKey& key,
                          ModelContext& model) {
    const std::string path = directory + "/" + snapshotFileName(key);
    // Non-blocking: whatever has taken the name, a FIFO must not hang the run.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return CacheLoad::missing;
    struct stat s;
    SnapshotRead read = SnapshotRead::unreadable;
    if (fstat(fd, &s) == 0 && S_ISREG(s.st_mode)) read = readModelSnapshot(fd, key, model);
    // Marks it as used, for the trimming; a read-only cache keeps its times.
    if (read == SnapshotRead::loaded) futimens(fd, nullptr);
    close(fd);
    return read == SnapshotRead::loaded ? CacheLoad::loaded : CacheLoad::rejected;
}

bool storeCachedModel(const std::string& directory, const SnapshotKey& key, ModelContext& model) {
    if (!makeDirectories(directory)) return false;
    const std::string name = snapshotFileName(key);
    std::string temporary = directory + "/." + name + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool saved = writeModelSnapshot(fd, key, model);
    saved = close(fd) == 0 && saved;
    const std::string path = directory + "/" + name;
    if (saved) saved = rename(temporary.c_str(), path.c_str()) == 0;
    if (!saved) {
        unlink(temporary.c_str());
        return false;
    }
    trimCache(directory, name);
    return true;
}

void primeModelCached(RunContext& run, const PrimingDictionary& dictionary, bool reportCache) {
    ModelContext& model = run.model;
    // Level 0 codes no bit through the model, so there is nothing to keep.
    const std::string directory = model.level > 0 ? modelCacheDirectory() : std::string();
    const SnapshotKey key{model.level, dictionary.digest, modelBuildIdentity()};
    const std::string path = directory + "/" + snapshotFileName(key);
    if (!directory.empty()) {
        const CacheLoad load = loadCachedModel(directory, key, model);
        if (load == CacheLoad::loaded) {
            note(reportCache, "loaded", path);
            return;
        }
        if (load == CacheLoad::rejected) note(reportCache, "ignored", path);
    }
    model.restart();  // the tables' start values, and nothing of a rejected snapshot
    primeModel(run, dictionary);
    if (!directory.empty()) {
        note(reportCache, storeCachedModel(directory, key, model) ? "saved" : "could not save",
             path);
    }
}

}  // namespace lumox
