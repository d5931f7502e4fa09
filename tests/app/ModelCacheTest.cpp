// The model cache at levels 1, 2 and 4, and what a damaged or unusable cache does; which
// caches are trusted; the size limit of the cache directory and what trimming may remove; the
// temporary snapshot of a run ended by a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "app/ModelCacheCase.h"
#include "app/cache/ModelCache.h"

namespace lumox::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Cases, ModelCache,
                         ::testing::Values(Case{"Level1", 1, Setup::empty},
                                           Case{"Level2", 2, Setup::empty},
                                           Case{"Level4", 4, Setup::empty},
                                           Case{"FlippedKeyByte", 1, Setup::flippedHeader},
                                           Case{"FlippedFrameByte", 1, Setup::flippedFrame},
                                           Case{"Truncated", 1, Setup::truncated},
                                           Case{"OtherLevel", 1, Setup::otherLevel},
                                           Case{"OtherDictionary", 1, Setup::otherDictionary},
                                           Case{"Unwritable", 1, Setup::unwritable},
                                           Case{"OutOfRange", 1, Setup::outOfRange},
                                           Case{"TwoAtOnce", 2, Setup::twoAtOnce}),
                         caseName);

void setAge(const std::string& path, time_t age) {
    const timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A file of `bytes` (sparse: it takes no disk) last modified `age` seconds ago, beginning as
// a snapshot does when `header` is set.
void makeAged(const std::string& path, uint64_t bytes, time_t age, bool header = true) {
    writeFile(path, header ? std::string("LMXSNAP\x1a", 8) : std::string("notes"));
    fs::resize_file(path, bytes);
    setAge(path, age);
}

time_t ageOf(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) return -1;
    return std::time(nullptr) - s.st_mtim.tv_sec;
}

bool isTemporary(const std::string& name) { return name.rfind(".model-", 0) == 0; }

std::vector<std::string> temporariesIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename();
        if (isTemporary(name)) found.push_back(name);
    }
    return found;
}

// Saving a snapshot keeps the directory within its limit: the temporary files of runs that
// died go at once, live ones count toward the limit, then the least recently used snapshots go
// first, and a load counts as a use. Only files of the cache's own exact naming, snapshots
// with a snapshot's header, are ever removed.
TEST(ModelCacheLimit, TrimmingRemovesOnlyItsOwnFiles) {
    ScratchDir dir;
    const uint64_t quarter = modelCacheLimitBytes / 4 + 1;
    struct Entry {
        const char* name;
        uint64_t bytes;
        time_t age;
        bool header;
        bool kept;
    };
    const Entry entries[] = {
        // Snapshots, oldest first: a live temporary file and the new snapshot leave room for
        // two of the three.
        {"model-5-00000000000000aa.snapshot", quarter, 3000, true, false},
        {"model-6-00000000000000bb.snapshot", quarter, 2000, true, true},
        {"model-7-00000000000000cc.snapshot", quarter, 1000, true, true},
        // Not the cache's: other names, and a snapshot's name without a snapshot's header.
        {"model-old-user.snapshot", 2 * modelCacheLimitBytes, 9000, true, true},
        {"model-3-00000000000000AA.snapshot", 10, 9000, true, true},
        {"model-2-00000000000000dd.snapshot", modelCacheLimitBytes, 8000, false, true},
        {".model-notes.txt", 10, 9000, false, true},
        {"notes.txt", 2 * modelCacheLimitBytes, 9000, false, true},
        {".model-8-00000000000000dd.snapshot.Ab12", 10, 9000, false, true},
        // A temporary file of a run that died a second ago: nothing holds it, so it goes.
        {".model-8-00000000000000dd.snapshot.Ab12Cd", 10, 1, false, false},
        // One a run is still writing (held locked below): kept, and counted.
        {".model-9-00000000000000ee.snapshot.Ef34Gh", quarter, 9000, false, true},
    };
    for (const Entry& e : entries) makeAged(dir / e.name, e.bytes, e.age, e.header);
    const int live = open((dir / ".model-9-00000000000000ee.snapshot.Ef34Gh").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    const SnapshotKey key{1, 0x1234, modelBuildIdentity()};
    ModelContext model;
    model.createHistory(key.level);
    const CacheDirectory cache(dir.path(), false);
    ASSERT_EQ(cache.status(), CacheDirectory::Status::opened);
    ASSERT_TRUE(storeCachedModel(cache, key, model));
    const std::string saved = dir / snapshotFileName(key);
    EXPECT_TRUE(fileExists(saved));
    for (const Entry& e : entries) EXPECT_EQ(fileExists(dir / e.name), e.kept) << e.name;
    close(live);

    // Loaded long after it was saved, the snapshot is the most recently used again: a large
    // snapshot saved now removes the one from 2000 seconds ago, not it.
    setAge(saved, 5000);
    ModelContext loaded;
    loaded.createHistory(key.level, TableFill::none);
    ASSERT_EQ(loadCachedModel(cache, key, loaded), CacheLoad::loaded);
    EXPECT_LT(ageOf(saved), 100);
    makeAged(dir / "model-4-00000000000000ff.snapshot", 2 * quarter, 10);
    const SnapshotKey other{2, 0x1234, modelBuildIdentity()};
    ModelContext second;
    second.createHistory(other.level);
    ASSERT_TRUE(storeCachedModel(cache, other, second));
    EXPECT_TRUE(fileExists(saved));
    EXPECT_FALSE(fileExists(dir / "model-6-00000000000000bb.snapshot"));
}

// A cache directory or snapshot that another user could have written is not used: the run
// primes, says why in one line, and makes the archive it makes without a cache. A relative
// LUMOX_CACHE_DIR or XDG_CACHE_HOME is passed over, as the XDG rules say.
TEST(ModelCacheTrust, OnlyTheUsersOwnCacheIsUsed) {
    ScratchDir dir;
    const std::string program = installIsolatedProgram(dir.path());
    copyFile(testData("english.txt"), dir / "english.txt");
    // Runs the program with the given environment; the archive's bytes go to `archive`.
    std::string archive;
    const auto run = [&](const std::vector<std::string>& settings) {
        std::vector<std::string> argv = {
            "/usr/bin/env", "-u", "LUMOX_CACHE_DIR", "-u", "XDG_CACHE_HOME", "HOME=" + dir.path()};
        argv.insert(argv.end(), settings.begin(), settings.end());
        argv.insert(argv.end(), {program, "-1", "a.lmx", "english.txt"});
        const RunResult r = runProgram(argv, dir.path());
        archive = fileExists(dir / "a.lmx") ? readFile(dir / "a.lmx") : "";
        fs::remove(dir / "a.lmx");
        return r;
    };
    ASSERT_EQ(run({"LUMOX_CACHE_DIR=off"}).status, 0);
    const std::string primed = archive;
    const std::string cache = dir / "cache";
    // A snapshot of the run's level and dictionary: what a first run saves.
    ASSERT_EQ(run({"LUMOX_CACHE_DIR=" + cache}).status, 0);
    std::string snapshot;
    for (const fs::directory_entry& e : fs::directory_iterator(cache)) snapshot = e.path();
    ASSERT_FALSE(snapshot.empty());
    const bool root = geteuid() == 0;

    enum class Change { directoryMode, fileMode, directoryOwner, fileOwner };
    struct TrustCase {
        const char* name;
        Change change;
        unsigned value;  // a mode, or a user id
        std::string note;
    };
    const std::vector<TrustCase> cases = {
        {"group may write the directory", Change::directoryMode, 0770,
         "lumox: the model cache " + cache + " is not used: others can write to it\n"},
        {"anyone may write the directory", Change::directoryMode, 0703,
         "lumox: the model cache " + cache + " is not used: others can write to it\n"},
        {"group may write the snapshot", Change::fileMode, 0620,
         "lumox: the model cache " + snapshot + " is not used: others can write to it\n"},
        {"anyone may write the snapshot", Change::fileMode, 0602,
         "lumox: the model cache " + snapshot + " is not used: others can write to it\n"},
        {"the directory is another user's", Change::directoryOwner, 4242,
         "lumox: the model cache " + cache + " is not used: it belongs to another user\n"},
        {"the snapshot is another user's", Change::fileOwner, 4242,
         "lumox: the model cache " + snapshot + " is not used: it belongs to another user\n"},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool owner = c.change == Change::directoryOwner || c.change == Change::fileOwner;
        if (owner && !root) continue;  // only root can give a file away
        const bool onFile = c.change == Change::fileMode || c.change == Change::fileOwner;
        const std::string target = onFile ? snapshot : cache;
        const std::string before = readFile(snapshot);
        ASSERT_EQ(owner ? chown(target.c_str(), c.value, static_cast<gid_t>(-1))
                        : chmod(target.c_str(), c.value),
                  0);
        const RunResult r = run({"LUMOX_CACHE_DIR=" + cache, "LUMOX_CACHE_VERBOSE="});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.note);
        EXPECT_TRUE(archive == primed);
        if (onFile) {
            // The directory is the user's own: the snapshot is replaced by the run's own.
            struct stat s;
            ASSERT_EQ(stat(snapshot.c_str(), &s), 0);
            EXPECT_EQ(s.st_uid, geteuid());
            EXPECT_EQ(s.st_mode & 0777, 0600u);
        } else {
            // Nothing is written into a directory that is not trusted.
            EXPECT_EQ(readFile(snapshot), before);
            EXPECT_TRUE(temporariesIn(cache).empty());
            ASSERT_EQ(owner ? chown(cache.c_str(), geteuid(), static_cast<gid_t>(-1))
                            : chmod(cache.c_str(), 0700),
                      0);
        }
    }

    // Relative locations are not used: the cache goes to the next location that is absolute.
    const RunResult relative =
        run({"LUMOX_CACHE_DIR=rel", "XDG_CACHE_HOME=" + dir.path() + "/xdg"});
    EXPECT_EQ(relative.status, 0);
    EXPECT_TRUE(archive == primed);
    EXPECT_EQ(relative.err,
              "lumox: LUMOX_CACHE_DIR rel is not used: the model cache must be an absolute path\n");
    EXPECT_FALSE(fileExists(dir / "rel"));
    EXPECT_TRUE(fileExists(dir / "xdg/lumox/" + fs::path(snapshot).filename().string()));
    const RunResult relativeXdg = run({"XDG_CACHE_HOME=xdg"});
    EXPECT_EQ(relativeXdg.status, 0);
    EXPECT_TRUE(archive == primed);
    EXPECT_EQ(relativeXdg.err, "");
    EXPECT_TRUE(fileExists(dir / ".cache/lumox/" + fs::path(snapshot).filename().string()));
}

// Runs `program` on english.txt in `dir` with the cache `cache` and sends it `signal` while it
// holds its temporary snapshot locked (watched from before the run). The temporary file's name,
// or "" when the run had saved its snapshot before it could be interrupted.
std::string interruptWhileSaving(const std::string& program, const std::string& dir,
                                 const std::string& cache, int signal) {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, cache.c_str(), IN_CREATE) < 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("LUMOX_CACHE_DIR", cache.c_str(), 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), "-1", "a.lmx", "english.txt", nullptr);
        _exit(127);
    }
    alignas(inotify_event) char events[4096];
    std::string temporary;
    while (temporary.empty()) {
        const ssize_t n = read(watch, events, sizeof events);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len > 0 && isTemporary(e->name)) temporary = e->name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    close(watch);
    bool held = false;
    while (!held && !temporary.empty()) {
        const int fd = open((cache + "/" + temporary).c_str(), O_RDONLY);
        if (fd < 0) break;  // renamed already
        held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
    }
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    fs::remove(fs::path(dir) / "a.lmx");
    return held && WIFSIGNALED(status) && WTERMSIG(status) == signal ? temporary : "";
}

// A run ended by a signal while it writes its snapshot leaves no temporary file; one killed
// outright leaves one that no run holds, which the next save removes at once.
TEST(ModelCacheInterrupt, ASignalRemovesTheTemporarySnapshot) {
    ScratchDir dir;
    const std::string program = installIsolatedProgram(dir.path());
    copyFile(testData("english.txt"), dir / "english.txt");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string cache = dir / ("cache" + std::to_string(signal));
        std::string temporary;
        // A run may save its snapshot too quickly to be caught at it: a few tries.
        for (int attempt = 0; attempt < 5 && temporary.empty(); ++attempt) {
            fs::remove_all(cache);
            fs::create_directory(cache);
            fs::permissions(cache, fs::perms::owner_all, fs::perm_options::replace);
            temporary = interruptWhileSaving(program, dir.path(), cache, signal);
        }
        if (temporary.empty()) GTEST_SKIP() << "no run could be interrupted while saving";
        if (signal != SIGKILL) {
            EXPECT_TRUE(temporariesIn(cache).empty());
            continue;
        }
        // The dead run's file is left, held by no one; the next save removes it at once.
        EXPECT_EQ(temporariesIn(cache), std::vector<std::string>{temporary});
        const CacheDirectory opened(cache, false);
        const SnapshotKey key{1, 0x1234, modelBuildIdentity()};
        ModelContext model;
        model.createHistory(key.level);
        ASSERT_TRUE(storeCachedModel(opened, key, model));
        EXPECT_TRUE(temporariesIn(cache).empty());
    }
}

}  // namespace
}  // namespace lumox::test
