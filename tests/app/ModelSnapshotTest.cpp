// A snapshot loaded into a fresh model gives back every byte of the primed one, and predicts
// every later bit as it does; a snapshot that fails to load leaves a model as fresh as before;
// one whose digests are right but whose values are not is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/cache/ModelSnapshot.h"
#include "app/cache/SnapshotState.h"
#include "model/BitPredictor.h"
#include "model/ModelContext.h"
#include "model/primitives/StateVisitor.h"
#include "support/StateMutation.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

using test::expectMutationsRefused;
using test::feedModel;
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

// Priming text: prose, then bytes of every value, so that every submodel learns something.
std::string primingText() {
    return test::readFile(test::testData("english.txt")) + test::randomBytes(3000, 7) +
           test::readFile(test::testData("crlf.txt"));
}

// A model primed at `level` and its snapshot, saved under `key`.
struct PrimedSnapshot {
    explicit PrimedSnapshot(int level) : key{level, 0x1234, modelBuildIdentity()} {
        primed.createHistory(level);
        feedModel(primed, primingText());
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
    EXPECT_EQ(feedModel(loaded, more), feedModel(primed, more));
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

// Values no coding leaves in a model, saved through the program's writer with every digest
// right (a snapshot crafted by someone who can write the cache), are refused, each by the check
// of its name. Level 8 is in the long label.
TEST(ModelSnapshot, OutOfRangeValuesAreRefused) {
    for (const int level : {1, 4}) {
        SCOPED_TRACE(level);
        expectMutationsRefused(level);
    }
}

// The field blocks of a walk, copied out in walk order or written back.
class FieldBlocks : public StateVisitor {
public:
    void fields(void* data, std::size_t bytes) override {
        auto* p = static_cast<uint8_t*>(data);
        if (restoring) {
            std::memcpy(p, saved.data() + at, bytes);
        } else {
            starts.push_back(saved.size());
            saved.insert(saved.end(), p, p + bytes);
        }
        at += bytes;
    }
    void table(void*, std::size_t) override {}

    static FieldBlocks of(ModelContext& model) {
        FieldBlocks blocks;
        model.visitState(blocks);
        return blocks;
    }
    void restoreInto(ModelContext& model) {
        restoring = true;
        at = 0;
        model.visitState(*this);
    }

    std::vector<uint8_t> saved;
    std::vector<std::size_t> starts;

private:
    bool restoring = false;
    std::size_t at = 0;
};

// What keeps a new field from being walked and left unchecked: every field block of the walk
// (the words of a small one; the first and some spread over a large one) set to values no field
// holds by chance either fails the check or leaves a model that goes on coding. Under the
// sanitizers and assertions of the fuzz build, a field that indexes, counts or selects anything
// and escaped its check faults here.
TEST(ModelSnapshot, NoWalkedFieldEscapesTheCheck) {
    const uint32_t hostile[] = {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00010001};
    // Bytes of every class, a space and a line feed, in contexts never seen: every submodel
    // takes the byte step and most order contexts know nothing.
    const std::string more = "\x01 Q\n\xfe\x02";
    for (const int level : {1, 4}) {
        SCOPED_TRACE(level);
        ModelContext model;
        model.createHistory(level);
        feedModel(model, primingText());
        const FieldBlocks layout = FieldBlocks::of(model);
        int refused = 0;
        int accepted = 0;
        const std::size_t blocks = layout.starts.size();
        const auto blockBytes = [&](std::size_t b) {
            return (b + 1 < blocks ? layout.starts[b + 1] : layout.saved.size()) - layout.starts[b];
        };
        for (std::size_t b = 0; b < blocks; ++b) {
            // A run of large blocks of one size is one object per record (the estimators of
            // a table's contexts): its first and last stand for it.
            if (b > 0 && b + 1 < blocks && blockBytes(b) > 64 &&
                blockBytes(b - 1) == blockBytes(b) && blockBytes(b + 1) == blockBytes(b))
                continue;
            const std::size_t begin = layout.starts[b];
            const std::size_t end = begin + blockBytes(b);
            const std::size_t words = (end - begin + 3) / 4;
            std::vector<std::size_t> offsets;
            for (std::size_t w = 0; w < words; ++w) {
                if (words <= 16 || w < 4 || w % (words / 4) == 0) offsets.push_back(4 * w);
            }
            for (const std::size_t offset : offsets) {
                for (const uint32_t value : hostile) {
                    FieldBlocks now = FieldBlocks::of(model);
                    FieldBlocks poked = now;
                    std::memcpy(poked.saved.data() + begin + offset, &value,
                                std::min<std::size_t>(4, end - begin - offset));
                    poked.restoreInto(model);
                    if (checkModelState(model) != nullptr) {
                        ++refused;
                        now.restoreInto(model);
                    } else {
                        ++accepted;
                        feedModel(model, more);
                    }
                }
            }
        }
        // Both kinds occur: the sweep reached bounded values and free ones.
        EXPECT_GT(refused, 0);
        EXPECT_GT(accepted, 0);
    }
}

// At a level of gigabyte tables too (the long label).
TEST(ModelSnapshotLong, OutOfRangeValuesAreRefusedAtLevel8) { expectMutationsRefused(8); }

}  // namespace
}  // namespace lumox
