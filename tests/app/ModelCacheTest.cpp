// The model cache at levels 1, 2 and 4, and what a damaged or unusable cache does; which
// caches are trusted; the size limit of the cache directory and what trimming may remove; the
// temporary snapshot of a run ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cache/ModelCache.h"
#include "app/cache/ModelSnapshot.h"
#include "app/cache/TemporarySnapshot.h"
#include "support/StateMutation.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

namespace fs = std::filesystem;

const char* const fixtureNames[] = {"english.txt", "binary.bin", "crlf.txt"};

// What is done to the cache before the run under test.
enum class Setup {
    empty,            // no cache directory yet: the run primes and saves
    flippedHeader,    // a byte of the saved snapshot's key flipped
    flippedFrame,     // a byte near the end of the saved snapshot flipped
    truncated,        // the saved snapshot cut to half its length
    otherLevel,       // another level's snapshot under this level's name
    otherDictionary,  // a snapshot primed with another dictionary under this one's name
    unwritable,       // the cache directory cannot be created
    twoAtOnce,        // two runs prime and save the same snapshot at the same time
    outOfRange,       // the saved snapshot rewritten through the writer with a count past its
                      // table (every digest right)
};

struct Case {
    const char* name;
    int level;
    Setup setup;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class ModelCache : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        program = installIsolatedProgram(dir.path());
        for (const char* name : fixtureNames) copyFile(testData(name), dir / name);
    }

    // Creates `archive` from the fixtures at `level` with the given cache directory ("off" for
    // none), saying what the cache did on standard error when `verbose`.
    RunResult create(const std::string& archive, int level, const std::string& cache,
                     bool verbose = true) {
        std::vector<std::string> argv = {"/usr/bin/env",
                                         "LUMOX_CACHE_DIR=" + cache,
                                         std::string("LUMOX_CACHE_VERBOSE=") + (verbose ? "1" : ""),
                                         program,
                                         levelOption(level),
                                         archive};
        argv.insert(argv.end(), std::begin(fixtureNames), std::end(fixtureNames));
        return runProgram(argv, dir.path());
    }
    std::string cacheDir() const { return dir / "cache"; }
    std::string snapshotPath(int level) const {
        for (const fs::directory_entry& e : fs::directory_iterator(cacheDir())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("model-" + std::to_string(level) + "-", 0) == 0) return e.path();
        }
        return "";
    }
    // Makes the snapshot of `level` in the cache, as a first run does.
    void saveSnapshot(int level) {
        const RunResult r = create("made.lmx", level, cacheDir());
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.err.find("saved"), std::string::npos) << r.err;
        fs::remove(dir / "made.lmx");
    }

    ScratchDir dir;
    std::string program;
};

TEST_P(ModelCache, ArchiveIsThePrimedArchive) {
    const Case& c = GetParam();
    const RunResult reference = create("primed.lmx", c.level, "off");
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(reference.err, "");
    const std::string primed = readFile(dir / "primed.lmx");
    std::string cache = cacheDir();
    std::string expectedNote = "saved";

    switch (c.setup) {
        case Setup::empty:
        case Setup::twoAtOnce:
            break;
        case Setup::flippedHeader:
        case Setup::flippedFrame:
        case Setup::truncated: {
            saveSnapshot(c.level);
            std::string bytes = readFile(snapshotPath(c.level));
            if (c.setup == Setup::truncated) {
                bytes.resize(bytes.size() / 2);
            } else {
                const std::size_t at = c.setup == Setup::flippedHeader ? 20 : bytes.size() - 10;
                bytes[at] = static_cast<char>(bytes[at] ^ 1);
            }
            writeFile(snapshotPath(c.level), bytes);
            expectedNote = "ignored";
            break;
        }
        case Setup::otherLevel:
        case Setup::otherDictionary: {
            const int otherLevel = c.setup == Setup::otherLevel ? c.level + 1 : c.level;
            if (c.setup == Setup::otherDictionary) {
                writeFile(dir / "temp_QNDR_dict1.dic", readFile(testData("english.txt")));
            }
            saveSnapshot(otherLevel);
            const std::string other = snapshotPath(otherLevel);
            installFixtureDictionary(dir.path());
            // The file name this run looks for: the one a save of its own would write.
            saveSnapshot(c.level);
            const std::string own = snapshotPath(c.level);
            if (c.setup == Setup::otherDictionary) {
                ASSERT_NE(own, other);
                fs::rename(other, own);
            } else {
                fs::copy_file(other, own, fs::copy_options::overwrite_existing);
            }
            expectedNote = "ignored";
            break;
        }
        case Setup::outOfRange: {
            saveSnapshot(c.level);
            const std::string path = snapshotPath(c.level);
            // The key is in the name: model-LEVEL-DIGEST.snapshot.
            const std::string name = fs::path(path).filename();
            const uint64_t digest =
                std::strtoull(name.substr(name.find('-', 6) + 1).c_str(), nullptr, 16);
            const SnapshotKey key{c.level, digest, modelBuildIdentity()};
            ModelContext model;
            model.createHistory(c.level, TableFill::none);
            int fd = open(path.c_str(), O_RDONLY);
            ASSERT_EQ(readModelSnapshot(fd, key, model), SnapshotRead::loaded);
            close(fd);
            const StateMutation pastTheInputs{
                "NeuralMixer inputsAdded", 0, 0, 4, false, 1000000, 1};
            ASSERT_NE(applyMutation(model, pastTheInputs).at, nullptr);
            fd = open(path.c_str(), O_WRONLY | O_TRUNC);
            ASSERT_TRUE(writeModelSnapshot(fd, key, model));
            close(fd);
            expectedNote = "ignored";
            break;
        }
        case Setup::unwritable:
            writeFile(dir / "file", "not a directory");
            cache = dir / "file/cache";
            expectedNote = "could not save";
            break;
    }

    if (c.setup == Setup::twoAtOnce) {
        std::string line = "";
        for (const char* archive : {"a.lmx", "b.lmx"}) {
            line += "LUMOX_CACHE_DIR=" + cache + " " + program + " " + levelOption(c.level) + " " +
                    archive;
            for (const char* name : fixtureNames) line += std::string(" ") + name;
            line += " >/dev/null & ";
        }
        const RunResult both = runProgram({"/bin/sh", "-c", line + "wait"}, dir.path());
        ASSERT_EQ(both.status, 0) << both.err;
        EXPECT_EQ(readFile(dir / "a.lmx"), primed);
        EXPECT_EQ(readFile(dir / "b.lmx"), primed);
    } else {
        const RunResult r = create("a.lmx", c.level, cache);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(expectedNote), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir / "a.lmx"), primed) << "archive made by " << expectedNote;
    }
    if (c.setup == Setup::unwritable) {
        // Unless asked, nothing is said about it.
        const RunResult quiet = create("q.lmx", c.level, cache, false);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(readFile(dir / "q.lmx"), primed);
        return;
    }

    // The cache now holds this level's good snapshot, and nothing half written: the next run
    // loads it and makes the same archive.
    for (const fs::directory_entry& e : fs::directory_iterator(cache)) {
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
    const RunResult again = create("b2.lmx", c.level, cache);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("loaded"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(dir / "b2.lmx"), primed);

    // And the primed archive extracts identically with the model from the snapshot.
    fs::create_directory(dir / "x");
    const RunResult extracted = runProgram({"/usr/bin/env", "LUMOX_CACHE_DIR=" + cache,
                                            "LUMOX_CACHE_VERBOSE=1", program, dir / "primed.lmx"},
                                           dir / "x");
    ASSERT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    EXPECT_NE(extracted.err.find("loaded"), std::string::npos) << extracted.err;
    for (const char* name : fixtureNames) {
        EXPECT_TRUE(readFile(dir / ("x/" + std::string(name))) == readFile(testData(name))) << name;
    }
}

inline std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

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

// Levels of gigabyte tables, a damaged raw snapshot at level 4 and a crafted one at 8: the long
// label.
INSTANTIATE_TEST_SUITE_P(Long, ModelCache,
                         ::testing::Values(Case{"Level6", 6, Setup::empty},
                                           Case{"Level8", 8, Setup::empty},
                                           Case{"Level4FlippedFrameByte", 4, Setup::flippedFrame},
                                           Case{"Level8OutOfRange", 8, Setup::outOfRange}),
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

// A process ID that no process has now: a child's that has been waited for.
int64_t deadProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Saving a snapshot keeps the directory within its limit: the temporary files of runs proven
// dead go at once, those of runs idle for over an hour too (their writer may have died on
// another host or in another PID namespace, where it cannot be seen), other ones count toward
// the limit, then the least recently used snapshots go first, and a load counts as a use. Only
// files of the cache's own exact naming, snapshots with a snapshot's header, are ever removed.
TEST(ModelCacheLimit, TrimmingRemovesOnlyItsOwnFiles) {
    ScratchDir dir;
    const uint64_t quarter = modelCacheLimitBytes / 4 + 1;
    const SnapshotWriter self = thisWriter();
    ASSERT_NE(self.kernel, 0u) << "the kernel's boot and PID namespace cannot be read";
    const SnapshotWriter dead{self.kernel, deadProcessId()};
    const SnapshotWriter otherHost{self.kernel ^ 1, dead.process};
    const SnapshotWriter unknown{0, dead.process};
    const std::string final = "model-8-00000000000000dd.snapshot";
    const auto temporary = [&](const SnapshotWriter& writer) {
        return temporarySnapshotName(final, writer, "Ab12Cd");
    };
    const std::string kernelHex = temporary(self).substr(final.size() + 2, 16);
    const time_t hours = 2 * abandonedAfterSeconds;
    enum Content { snapshot, notes, empty };
    struct Entry {
        std::string name;
        uint64_t bytes;
        time_t age;
        Content content;
        bool kept;
    };
    const Entry entries[] = {
        // Snapshots, oldest first: a live temporary file and the new snapshot leave room for
        // two of the three.
        {"model-5-00000000000000aa.snapshot", quarter, 3000, snapshot, false},
        {"model-6-00000000000000bb.snapshot", quarter, 2000, snapshot, true},
        {"model-7-00000000000000cc.snapshot", quarter, 1000, snapshot, true},
        // Not the cache's: other names, and a snapshot's name without a snapshot's header.
        {"model-old-user.snapshot", 2 * modelCacheLimitBytes, 9000, snapshot, true},
        {"model-3-00000000000000AA.snapshot", 10, 9000, snapshot, true},
        {"model-2-00000000000000dd.snapshot", modelCacheLimitBytes, 8000, notes, true},
        {".model-notes.txt", 10, 9000, notes, true},
        {"notes.txt", 2 * modelCacheLimitBytes, 9000, notes, true},
        {"." + final + ".Ab12Cd", 10, hours, snapshot, true},
        {"." + final + "." + kernelHex + "-0.Ab12Cd", 10, hours, snapshot, true},
        {"." + final + "." + kernelHex + "-01.Ab12Cd", 10, hours, snapshot, true},
        {"." + final + "." + kernelHex + "-99999999.Ab12Cd", 10, hours, snapshot, true},
        {"." + final + "." + kernelHex + "-1.Ab12C", 10, hours, snapshot, true},
        {temporary(dead) + "x", 10, hours, snapshot, true},
        {temporarySnapshotName("model-8-dd.snapshot", dead, "Ab12Cd"), 10, hours, snapshot, true},
        // A temporary name holding something else than a snapshot.
        {temporarySnapshotName(final, dead, "notes1"), 10, hours, notes, true},
        // Temporary files of runs on this kernel that have died, one before it wrote a byte:
        // they go at once.
        {temporarySnapshotName(final, dead, "dead01"), 10, 1, snapshot, false},
        {temporarySnapshotName(final, dead, "dead02"), 0, 1, empty, false},
        // One this process is writing (a live run's): kept and counted, unless idle for hours.
        {temporarySnapshotName("model-9-00000000000000ee.snapshot", self, "live01"), quarter, 10,
         snapshot, true},
        {temporarySnapshotName(final, self, "idle01"), 10, hours, snapshot, false},
        // Of another host or PID namespace, or of a kernel that could not be told: not proven
        // dead, so kept for an hour.
        {temporarySnapshotName(final, otherHost, "host01"), 10, 10, snapshot, true},
        {temporarySnapshotName(final, otherHost, "host02"), 10, hours, snapshot, false},
        {temporarySnapshotName(final, unknown, "unkn01"), 10, 10, snapshot, true},
        {temporarySnapshotName(final, unknown, "unkn02"), 10, hours, snapshot, false},
    };
    for (const Entry& e : entries) {
        makeAged(dir / e.name, e.bytes, e.age, e.content == snapshot);
        if (e.content == empty) fs::resize_file(dir / e.name, 0);
        setAge(dir / e.name, e.age);
    }

    const SnapshotKey key{1, 0x1234, modelBuildIdentity()};
    ModelContext model;
    model.createHistory(key.level);
    const CacheDirectory cache(dir.path(), false);
    ASSERT_EQ(cache.status(), CacheDirectory::Status::opened);
    ASSERT_TRUE(storeCachedModel(cache, key, model));
    const std::string saved = dir / snapshotFileName(key);
    EXPECT_TRUE(fileExists(saved));
    for (const Entry& e : entries) EXPECT_EQ(fileExists(dir / e.name), e.kept) << e.name;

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

    // Relative locations are not used, each with a note: the cache goes to the next location
    // that is absolute.
    const std::string file = fs::path(snapshot).filename();
    const std::string absoluteXdg = "XDG_CACHE_HOME=" + dir.path() + "/xdg";
    const std::string lumoxNote =
        "lumox: LUMOX_CACHE_DIR rel is not used: the model cache must be an absolute path\n";
    const std::string xdgNote =
        "lumox: XDG_CACHE_HOME xdg is not used: the model cache must be an absolute path\n";
    struct RelativeCase {
        std::vector<std::string> settings;
        std::string note;
        std::string cacheUsed;
    };
    const RelativeCase relatives[] = {
        {{"LUMOX_CACHE_DIR=rel", absoluteXdg}, lumoxNote, "xdg/lumox/"},
        {{"XDG_CACHE_HOME=xdg"}, xdgNote, ".cache/lumox/"},
        {{"LUMOX_CACHE_DIR=rel", "XDG_CACHE_HOME=xdg"}, lumoxNote + xdgNote, ".cache/lumox/"},
        // Set but empty is unset, as the XDG rules say: no note.
        {{"LUMOX_CACHE_DIR=", "XDG_CACHE_HOME="}, "", ".cache/lumox/"},
        // Not consulted when LUMOX_CACHE_DIR is absolute.
        {{"LUMOX_CACHE_DIR=" + cache, "XDG_CACHE_HOME=xdg"}, "", "cache/"},
    };
    for (const RelativeCase& c : relatives) {
        SCOPED_TRACE(c.settings.front());
        fs::remove_all(dir / "xdg");
        fs::remove_all(dir / ".cache");
        const RunResult r = run(c.settings);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(archive == primed);
        EXPECT_EQ(r.err, c.note);
        EXPECT_FALSE(fileExists(dir / "rel"));
        EXPECT_TRUE(fileExists(dir / (c.cacheUsed + file)));
    }
}

// Runs `program` on english.txt in `dir` with the cache `cache` and sends it `signal` as soon as
// its temporary snapshot appears (watched from before the run). The temporary file's name, or ""
// when the run was not ended by the signal before it had renamed the file into place.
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
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    fs::remove(fs::path(dir) / "a.lmx");
    bool saved = false;
    for (const fs::directory_entry& e : fs::directory_iterator(cache))
        saved = saved || !isTemporary(e.path().filename());
    return !saved && WIFSIGNALED(status) && WTERMSIG(status) == signal ? temporary : "";
}

// A run ended by a signal while it writes its snapshot leaves no temporary file; one killed
// outright leaves one whose writer is gone, which the next save removes at once.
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
        // The dead run's file is left; the next save removes it at once.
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
