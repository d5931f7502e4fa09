// The model cache as runs of the program meet it: an archive made from a snapshot is the
// archive priming makes, and whatever is wrong with the cache, the archive still is. Every case
// starts without a cache. Shared by the quick suite and the long one (levels 6 and 8).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cache/ModelSnapshot.h"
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

}  // namespace
}  // namespace lumox::test
