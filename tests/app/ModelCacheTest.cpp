// The model cache at levels 1, 2 and 4, and what a damaged or unusable cache does; then the
// size limit of the cache directory.
#include <fcntl.h>
#include <sys/stat.h>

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

// A file of `bytes` (sparse: it takes no disk) last modified `age` seconds ago.
void makeAged(const std::string& path, uint64_t bytes, time_t age) {
    writeFile(path, "");
    fs::resize_file(path, bytes);
    setAge(path, age);
}

time_t ageOf(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) return -1;
    return std::time(nullptr) - s.st_mtim.tv_sec;
}

// Saving a snapshot keeps the directory within its limit by removing the least recently used
// snapshots first, and the temporary files of runs that died; a load counts as a use. Nothing
// else in the directory is touched, and neither is a run's temporary file still being written.
TEST(ModelCacheLimit, LeastRecentlyUsedSnapshotsGoFirst) {
    ScratchDir dir;
    const uint64_t third = modelCacheLimitBytes / 3 + 1;
    makeAged(dir / "model-5-00000000000000aa.snapshot", third, 3000);
    makeAged(dir / "model-6-00000000000000bb.snapshot", third, 2000);
    makeAged(dir / "model-7-00000000000000cc.snapshot", third, 1000);
    makeAged(dir / ".model-8-00000000000000dd.snapshot.Ab12Cd", 10, 2 * 3600);  // a dead run's
    makeAged(dir / ".model-9-00000000000000ee.snapshot.Ef34Gh", 10, 60);        // a live run's
    makeAged(dir / "notes.txt", 2 * modelCacheLimitBytes, 4000);

    const SnapshotKey key{1, 0x1234, modelBuildIdentity()};
    ModelContext model;
    model.createHistory(key.level);
    ASSERT_TRUE(storeCachedModel(dir.path(), key, model));
    const std::string saved = dir / snapshotFileName(key);
    EXPECT_TRUE(fileExists(saved));
    // Three thirds and the new one are over the limit: the oldest goes, the rest fit.
    EXPECT_FALSE(fileExists(dir / "model-5-00000000000000aa.snapshot"));
    EXPECT_TRUE(fileExists(dir / "model-6-00000000000000bb.snapshot"));
    EXPECT_TRUE(fileExists(dir / "model-7-00000000000000cc.snapshot"));
    EXPECT_FALSE(fileExists(dir / ".model-8-00000000000000dd.snapshot.Ab12Cd"));
    EXPECT_TRUE(fileExists(dir / ".model-9-00000000000000ee.snapshot.Ef34Gh"));
    EXPECT_TRUE(fileExists(dir / "notes.txt"));

    // Loaded long after it was saved, the snapshot is the most recently used again: a third
    // large snapshot saved now removes the one from 2000 seconds ago, not it.
    setAge(saved, 5000);
    ModelContext loaded;
    loaded.createHistory(key.level, TableFill::none);
    ASSERT_EQ(loadCachedModel(dir.path(), key, loaded), CacheLoad::loaded);
    EXPECT_LT(ageOf(saved), 100);
    makeAged(dir / "model-4-00000000000000ff.snapshot", third, 10);
    const SnapshotKey other{2, 0x1234, modelBuildIdentity()};
    ModelContext second;
    second.createHistory(other.level);
    ASSERT_TRUE(storeCachedModel(dir.path(), other, second));
    EXPECT_TRUE(fileExists(saved));
    EXPECT_FALSE(fileExists(dir / "model-6-00000000000000bb.snapshot"));
}

}  // namespace
}  // namespace lumox::test
