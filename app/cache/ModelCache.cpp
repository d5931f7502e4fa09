// The model cache directory: finding it, trusting it, loading and saving snapshots, keeping it
// small.
#include "app/cache/ModelCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "app/cache/ModelPriming.h"
#include "app/cache/TemporarySnapshot.h"
#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "model/LevelTable.h"

namespace lumox {

namespace {

constexpr const char* snapshotPrefix = "model-";
constexpr const char* snapshotSuffix = ".snapshot";
constexpr std::size_t digestDigits = 16;
bool verbose() {
    const char* v = std::getenv("LUMOX_CACHE_VERBOSE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

void note(bool asked, const char* what, const std::string& path) {
    if (asked || verbose())
        printError("lumox: model cache: %s %s\n", what, displayName(path).c_str());
}

// "model-L-<16 lowercase hex digits>.snapshot", exactly: the only files trimming may remove.
bool isSnapshotName(const std::string& name) {
    const std::size_t prefix = std::strlen(snapshotPrefix);
    const std::size_t suffix = std::strlen(snapshotSuffix);
    if (name.size() != prefix + 2 + digestDigits + suffix) return false;
    if (name.compare(0, prefix, snapshotPrefix) != 0 || name[prefix] < '0' || name[prefix] > '9' ||
        name[prefix + 1] != '-')
        return false;
    for (std::size_t i = prefix + 2; i < prefix + 2 + digestDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return name.compare(name.size() - suffix, suffix, snapshotSuffix) == 0;
}

// mkdir -p, private to the user as a cache directory should be.
bool makeDirectories(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Opens `name` in the directory without following a link or blocking on a FIFO: whatever has
// taken the name, the run must not hang.
int openEntry(int directory, const std::string& name) {
    return openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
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

// A temporary file of the cache's naming: removed when its writer is proven dead or it has not
// been written to for abandonedAfterSeconds (after checking that the name still refers to the
// file that was judged), else its size is added to `liveBytes`. Only an empty file or one that
// begins as a snapshot does is the cache's own.
void sweepTemporary(int directory, const std::string& name, const SnapshotWriter& writer,
                    uint64_t& liveBytes) {
    const int fd = openEntry(directory, name);
    if (fd < 0) return;
    struct stat found;
    if (fstat(fd, &found) == 0 && S_ISREG(found.st_mode) &&
        (found.st_size == 0 || hasSnapshotMagic(fd))) {
        const time_t idle = std::time(nullptr) - found.st_mtim.tv_sec;
        if (!writerIsDead(writer) && idle <= abandonedAfterSeconds) {
            liveBytes += static_cast<uint64_t>(found.st_size);
        } else {
            struct stat named;
            if (fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == found.st_dev && named.st_ino == found.st_ino)
                unlinkat(directory, name.c_str(), 0);
        }
    }
    close(fd);
}

// Whether the entry `name` is a regular file that begins as every snapshot does; `info` is
// filled.
bool isSnapshotFile(int directory, const std::string& name, struct stat& info) {
    const int fd = openEntry(directory, name);
    if (fd < 0) return false;
    const bool snapshot = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && hasSnapshotMagic(fd);
    close(fd);
    return snapshot;
}

// Removes the temporary files of dead runs (and of runs idle too long), then the least recently
// used snapshots until the rest and the other temporary files fit the limit; `kept` (just written)
// stays whatever its size. Nothing but files of the cache's own naming, snapshots by their header,
// is ever removed.
void trimCache(const CacheDirectory& cache, const std::string& kept) {
    const int listed = dup(cache.descriptor());
    if (listed < 0) return;
    DIR* dir = fdopendir(listed);
    if (dir == nullptr) {
        close(listed);
        return;
    }
    // The copy shares its position with the directory's descriptor, which an earlier trim may
    // have left at the end.
    rewinddir(dir);
    const int directory = cache.descriptor();
    std::vector<CachedFile> snapshots;
    uint64_t total = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::optional<TemporaryName> temporary = parseTemporarySnapshotName(name);
        if (temporary && isSnapshotName(temporary->finalName)) {
            sweepTemporary(directory, name, temporary->writer, total);
            continue;
        }
        struct stat info;
        if (!isSnapshotName(name) || !isSnapshotFile(directory, name, info)) continue;
        total += static_cast<uint64_t>(info.st_size);
        if (name != kept)
            snapshots.push_back({name, static_cast<uint64_t>(info.st_size), info.st_mtim});
    }
    closedir(dir);
    std::sort(snapshots.begin(), snapshots.end(), olderThan);
    for (const CachedFile& f : snapshots) {
        if (total <= modelCacheLimitBytes) break;
        if (unlinkat(directory, f.name.c_str(), 0) == 0) total -= f.bytes;
    }
}

}  // namespace

CacheLocation modelCacheLocation() {
    CacheLocation location;
    // An absolute path, or null for an unset or empty variable (alike, as the XDG rules say) and
    // for a relative path, which is noted.
    const auto absolute = [&](const char* variable, const char* value) -> const char* {
        if (value == nullptr || *value == '\0') return nullptr;
        if (value[0] == '/') return value;
        location.ignored.push_back({variable, value});
        return nullptr;
    };
    const char* chosen = std::getenv("LUMOX_CACHE_DIR");
    if (chosen != nullptr && std::strcmp(chosen, "off") == 0) return location;
    if (absolute("LUMOX_CACHE_DIR", chosen) != nullptr) {
        location.directory = chosen;
        return location;
    }
    const char* xdg = absolute("XDG_CACHE_HOME", std::getenv("XDG_CACHE_HOME"));
    const char* home = std::getenv("HOME");
    if (xdg != nullptr) {
        location.directory = std::string(xdg) + "/lumox";
    } else if (home != nullptr && home[0] == '/') {
        location.directory = std::string(home) + "/.cache/lumox";
    }
    return location;
}

std::string snapshotFileName(const SnapshotKey& key) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d-%016llx%s", snapshotPrefix, key.level,
                  static_cast<unsigned long long>(key.dictionaryDigest), snapshotSuffix);
    return name;
}

const char* untrustedBecause(const struct stat& info) {
    if (info.st_uid != geteuid() && info.st_uid != 0) return "it belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others can write to it";
    return nullptr;
}

CacheDirectory::CacheDirectory(const std::string& path, bool create) : where(path) {
    if (create) makeDirectories(path);
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        state = errno == ENOENT ? Status::missing : Status::failed;
        return;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) return;
    reason = untrustedBecause(info);
    state = reason == nullptr ? Status::opened : Status::untrusted;
}

CacheDirectory::~CacheDirectory() {
    if (fd >= 0) close(fd);
}

CacheLoad loadCachedModel(const CacheDirectory& directory, const SnapshotKey& key,
                          ModelContext& model, const char** problem) {
    const int fd = openEntry(directory.descriptor(), snapshotFileName(key));
    if (fd < 0) return CacheLoad::missing;
    struct stat info;
    SnapshotRead read = SnapshotRead::unreadable;
    const char* distrust = nullptr;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        distrust = untrustedBecause(info);
        if (distrust == nullptr) read = readModelSnapshot(fd, key, model);
    }
    // Marks it as used, for the trimming; a read-only cache keeps its times.
    if (read == SnapshotRead::loaded) futimens(fd, nullptr);
    close(fd);
    if (distrust != nullptr) {
        if (problem != nullptr) *problem = distrust;
        return CacheLoad::untrusted;
    }
    return read == SnapshotRead::loaded ? CacheLoad::loaded : CacheLoad::rejected;
}

bool storeCachedModel(const CacheDirectory& directory, const SnapshotKey& key,
                      ModelContext& model) {
    const std::string name = snapshotFileName(key);
    TemporarySnapshot temporary(directory.descriptor(), name);
    if (temporary.descriptor() < 0) return false;
    if (!writeModelSnapshot(temporary.descriptor(), key, model) || !temporary.commit(name))
        return false;
    trimCache(directory, name);
    return true;
}

void primeModelCached(ModelContext& model, const PrimingDictionary& dictionary, bool reportCache) {
    // Level 0 codes no bit through the model, so there is nothing to keep.
    const CacheLocation location =
        storesPlainly(model.level) ? CacheLocation{} : modelCacheLocation();
    for (const IgnoredSetting& ignored : location.ignored) {
        printError("lumox: %s %s is not used: the model cache must be an absolute path\n",
                   ignored.variable, displayName(ignored.value).c_str());
    }
    const std::string& path = location.directory;
    const SnapshotKey key{model.level, dictionary.digest, modelBuildIdentity()};
    const std::string file = path + "/" + snapshotFileName(key);
    std::optional<CacheDirectory> directory;
    if (!path.empty()) directory.emplace(path, false);
    const auto refuse = [&](const std::string& what, const char* why) {
        printError("lumox: the model cache %s is not used: %s\n", displayName(what).c_str(), why);
    };
    if (directory && directory->status() == CacheDirectory::Status::untrusted) {
        refuse(path, directory->problem());
        directory.reset();
    } else if (directory && directory->status() == CacheDirectory::Status::opened) {
        const char* problem = nullptr;
        switch (loadCachedModel(*directory, key, model, &problem)) {
            case CacheLoad::loaded:
                note(reportCache, "loaded", file);
                return;
            case CacheLoad::rejected:
                note(reportCache, "ignored", file);
                break;
            case CacheLoad::untrusted:
                refuse(file, problem);
                break;
            case CacheLoad::missing:
                break;
        }
    }
    model.restart();  // the tables' start values, and nothing of a rejected snapshot
    primeModel(model, dictionary);
    if (directory && directory->status() == CacheDirectory::Status::missing)
        directory.emplace(path, true);
    if (!directory) return;
    if (directory->status() == CacheDirectory::Status::untrusted) {
        refuse(path, directory->problem());
        return;
    }
    const bool saved = directory->status() == CacheDirectory::Status::opened &&
                       storeCachedModel(*directory, key, model);
    note(reportCache, saved ? "saved" : "could not save", file);
}

}  // namespace lumox
