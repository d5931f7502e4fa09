// A snapshot loaded into a fresh model gives back every byte of the primed one, and predicts
// every later bit as it does; a snapshot that fails to load leaves a model as fresh as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/cache/ModelSnapshot.h"
#include "model/BitPredictor.h"
#include "model/ModelContext.h"
#include "model/primitives/StateVisitor.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

using test::ScratchDir;

// One digest per block of the walk, fields and tables alike, so that a difference names the
// block where it is.
class StateDigests : public StateVisitor {
public:
    void fields(void* data, std::size_t bytes) override { add(data, bytes); }
    void table(void* data, std::size_t bytes) override { add(data, bytes); }
    std::vector<std::string> digests;

private:
    void add(const void* data, std::size_t bytes) {
        digests.push_back(std::to_string(bytes) + ":" +
                          test::digest(std::string(static_cast<const char*>(data), bytes)));
    }
};

std::vector<std::string> stateOf(ModelContext& model) {
    StateDigests d;
    model.visitState(d);
    return d.digests;
}

// Codes `bytes` through the model as a coder would; returns every probability given.
std::vector<int> feed(ModelContext& model, const std::string& bytes) {
    BitPredictor predictor(model);
    std::vector<int> probabilities;
    for (unsigned char c : bytes) {
        for (int i = 7; i >= 0; --i) {
            probabilities.push_back(predictor.probability());
            predictor.update((c >> i) & 1);
        }
    }
    return probabilities;
}

// Priming text: prose, then bytes of every value, so that every submodel learns something.
std::string primingText() {
    return test::readFile(test::testData("english.txt")) + test::randomBytes(3000, 7) +
           test::readFile(test::testData("crlf.txt"));
}

// A model primed at `level` and its snapshot, saved under `key`.
struct PrimedSnapshot {
    explicit PrimedSnapshot(int level) : key{level, 0x1234, modelBuildIdentity()} {
        primed.createHistory(level);
        feed(primed, primingText());
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        saved = writeModelSnapshot(fd, key, primed);
        saved = close(fd) == 0 && saved;
    }
    SnapshotRead read(const SnapshotKey& readKey, ModelContext& model) const {
        const int fd = open(path.c_str(), O_RDONLY);
        const SnapshotRead result = readModelSnapshot(fd, readKey, model);
        close(fd);
        return result;
    }

    SnapshotKey key;
    ModelContext primed;
    ScratchDir dir;
    std::string path = dir / "model.snapshot";
    bool saved = false;
};

class ModelSnapshotLevels : public ::testing::TestWithParam<int> {};

TEST_P(ModelSnapshotLevels, LoadedModelIsThePrimedModel) {
    const int level = GetParam();
    PrimedSnapshot file(level);
    ASSERT_TRUE(file.saved);
    ModelContext& primed = file.primed;

    ModelContext loaded;
    loaded.createHistory(level, TableFill::none);
    ASSERT_EQ(file.read(file.key, loaded), SnapshotRead::loaded);
    EXPECT_EQ(stateOf(loaded), stateOf(primed));
    EXPECT_EQ(loaded.tally.current, primed.tally.current);
    EXPECT_EQ(loaded.tally.peak, primed.tally.peak);

    // And it goes on exactly alike, through bytes it has and has not seen.
    const std::string more =
        test::readFile(test::testData("english.txt")).substr(0, 800) + test::randomBytes(400, 9);
    EXPECT_EQ(feed(loaded, more), feed(primed, more));
    EXPECT_EQ(stateOf(loaded), stateOf(primed));
}

INSTANTIATE_TEST_SUITE_P(Levels, ModelSnapshotLevels, ::testing::Values(1, 4));

// Whatever is wrong with the file, it is refused, and a restart leaves the model as fresh as one
// that never saw it: the tables' start values, the start state, an empty history, the tally.
TEST(ModelSnapshot, RejectedFileLeavesAFreshModel) {
    const int level = 1;
    const PrimedSnapshot file(level);
    ASSERT_TRUE(file.saved);
    const SnapshotKey& key = file.key;
    const std::string good = test::readFile(file.path);

    struct Case {
        const char* name;
        std::string bytes;
        SnapshotKey key;
        SnapshotRead expected;
    };
    const auto flipped = [&](std::size_t at) {
        std::string b = good;
        b[at] = static_cast<char>(b[at] ^ 0x20);
        return b;
    };
    const std::vector<Case> cases = {
        {"empty", "", key, SnapshotRead::unreadable},
        {"header only", good.substr(0, 80), key, SnapshotRead::unreadable},
        {"cut in the last frame", good.substr(0, good.size() - 1), key, SnapshotRead::unreadable},
        {"a byte more", good + "x", key, SnapshotRead::damaged},
        {"flipped byte in the fields", flipped(300), key, SnapshotRead::damaged},
        {"flipped byte in a frame", flipped(good.size() - 100), key, SnapshotRead::damaged},
        {"another level",
         good,
         {2, key.dictionaryDigest, key.buildIdentity},
         SnapshotRead::otherKey},
        {"another dictionary", good, {level, 0x4321, key.buildIdentity}, SnapshotRead::otherKey},
        {"another build",
         good,
         {level, key.dictionaryDigest, key.buildIdentity + 1},
         SnapshotRead::otherKey},
    };
    ModelContext fresh;
    fresh.createHistory(level);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(file.path, c.bytes);
        ModelContext model;
        model.createHistory(level, TableFill::none);
        EXPECT_EQ(file.read(c.key, model), c.expected);
        model.restart();
        EXPECT_EQ(stateOf(model), stateOf(fresh));
        EXPECT_EQ(model.tally.current, fresh.tally.current);
        EXPECT_EQ(model.tally.peak, fresh.tally.peak);
    }
}

}  // namespace
}  // namespace lumox
