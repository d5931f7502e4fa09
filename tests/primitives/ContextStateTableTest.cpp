// Hashing, slot selection, runs, deferred storage and inputs of the hashed context store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "model/primitives/ContextStateTable.h"
#include "model/primitives/NumericTables.h"

namespace lumox {
namespace {

// Inverse of an odd number modulo 2^32 (Newton's iteration doubles the correct bits each step).
uint32_t inverseOdd(uint32_t a) {
    uint32_t x = a;
    for (int k = 0; k < 5; ++k) x *= 2 - a * x;
    return x;
}

// The context value that context number i must be given for its hash to be h.
uint32_t contextValueFor(uint32_t h, uint32_t i) {
    uint32_t rotated = (h - i) * inverseOdd(987654323u);
    const uint32_t h1 = (rotated >> 16) | (rotated << 16);
    return (h1 - i) * inverseOdd(123456791u);
}

// Drives one table the way a submodel does, one bit at a time, with a mixer to receive inputs.
class Driver {
public:
    Driver(uint64_t sizeBytes, int contexts, int tagBits) {
        mixer.create(tally, 6 * contexts, 1, 1, 0);
        table.create(tally, sizeBytes, contexts, tagBits, random);
    }

    // Codes `byte` with the given context values (set at bit position 0); after each mix,
    // atBit(position, known count) can look at the table and the inputs.
    void codeByte(const std::vector<uint32_t>& contexts, int byte,
                  const std::function<void(int, int)>& atBit = {}) {
        for (int b = 0; b < 8; ++b) {
            if (b == 0) {
                for (uint32_t x : contexts) table.setContext(x);
            }
            mixer.learn(0);  // resets the inputs; no weight set is selected, nothing trains
            const int known = table.mix(mixer, bit, partialByte, b, lastByte);
            if (atBit) atBit(b, known);
            bit = (byte >> (7 - b)) & 1;
            partialByte = partialByte * 2 + bit;
        }
        lastByte = byte;
        partialByte = 1;
    }

    uint32_t bucketOf(int i, int partial) const {
        return (table.contextHashOf(i) + static_cast<uint32_t>(partial)) &
               (static_cast<uint32_t>(tableBytes / 64) - 1);
    }
    bool bucketIsEmpty(uint32_t index) {
        const Bucket& b = table.hashTable().bucket(index);
        for (uint8_t v : b.bytes) {
            if (v != 0) return false;
        }
        return true;
    }

    static constexpr uint64_t tableBytes = 1 << 16;
    MemoryTally tally;
    RandomTable random;
    NeuralMixer mixer;
    ContextStateTable table;
    int bit = 0;
    int partialByte = 1;
    int lastByte = 0;
};

TEST(ContextStateTable, HashAndChecksumOfAContext) {
    struct Case {
        int tagBits;
        int i;
        uint32_t hash;
        uint16_t checksum;
    };
    const Case cases[] = {
        {3, 44, 0xFFF8ABCDu, 36},     // (0xFFF8 + 44) mod 65536: the context flips high bits
        {3, 3, 0x12350000u, 0x1233},  // low 3 bits cleared, then the context number added
        {3, 0, 0xFFFF0001u, 0xFFF8},
        {0, 44, 0xFFF8ABCDu, 0xFFF8},  // no tag: the top 16 bits unchanged
    };
    for (const Case& c : cases) {
        MemoryTally tally;
        RandomTable random;
        ContextStateTable table;
        table.create(tally, 4096, 45, c.tagBits, random);
        for (int k = 0; k < c.i; ++k) table.setContext(static_cast<uint32_t>(k));
        table.setContext(contextValueFor(c.hash, static_cast<uint32_t>(c.i)));
        EXPECT_EQ(table.contextHashOf(c.i), c.hash);
        EXPECT_EQ(table.checksumOf(c.i), c.checksum) << "tagBits " << c.tagBits << " i " << c.i;
        EXPECT_EQ(table.contextsSetCount(), c.i + 1);
    }
    // One value as two context numbers gives two hashes: 0 hashes to 0 as context 0 only.
    MemoryTally tally;
    RandomTable random;
    ContextStateTable table;
    table.create(tally, 4096, 2, 3, random);
    table.setContext(0);
    table.setContext(0);
    EXPECT_EQ(table.contextHashOf(0), 0u);
    EXPECT_EQ(table.contextHashOf(1), 65536u * 987654323u + 1u);
}

// Setting a byte's contexts in one call hashes and checksums them as one call each would, in
// the segments of a joined table too.
TEST(ContextStateTable, SetContextsInOneCallAsOneByOne) {
    const ContextStateTable::Segment shapes[] = {{128, 2}, {4096, 45}};
    for (int tagBits : {0, 3}) {
        MemoryTally tally;
        RandomTable random;
        ContextStateTable oneByOne;
        ContextStateTable together;
        oneByOne.createSegments(tally, shapes, 2, tagBits, random);
        together.createSegments(tally, shapes, 2, tagBits, random);
        std::vector<uint32_t> values;
        for (uint32_t k = 0; k < 47; ++k) values.push_back(k * 0x9E3779B9u);
        for (uint32_t x : values) oneByOne.setContext(x);
        together.setContexts(values.data(), 5);
        together.setContexts(values.data() + 5, 42);
        ASSERT_EQ(together.contextsSetCount(), 47);
        for (int i = 0; i < 47; ++i) {
            EXPECT_EQ(together.contextHashOf(i), oneByOne.contextHashOf(i)) << i;
            EXPECT_EQ(together.checksumOf(i), oneByOne.checksumOf(i)) << "tag bits " << tagBits;
        }
    }
}

TEST(ContextStateTable, CreationTalliesTheArraysAndRefersToSlotZero) {
    MemoryTally tally;
    RandomTable random;
    ContextStateTable table;
    table.create(tally, 4096, 10, 3, random);
    EXPECT_EQ(tally.current, (64 + 1) * 64 + 4 * 4 * 10);
    const uint8_t* slot0 = table.hashTable().bucket(0).bytes + 15;
    EXPECT_EQ(table.byteSlotOf(9), slot0);
    EXPECT_EQ(table.currentStateOf(9), slot0);
    EXPECT_EQ(table.runSlotOf(9), slot0 + 3);
}

// Every context starts out referring to slot 0 of bucket 0, so the first mix advances that one
// state once per context (0 -> 2 -> 6 -> 14 after three ones) and counts a run there once per
// context (2, 4, 6 for the same last byte).
TEST(ContextStateTable, FirstMixActsOnSlotZeroOfBucketZeroOncePerContext) {
    Driver d(Driver::tableBytes, 3, 3);
    for (uint32_t x : {11u, 22u, 33u}) d.table.setContext(x);
    for (int i = 0; i < 3; ++i) ASSERT_NE(d.bucketOf(i, 1), 0u);
    d.table.mix(d.mixer, 1, 1, 0, 0x55);
    const uint8_t* slot0 = d.table.hashTable().bucket(0).bytes + 15;
    EXPECT_EQ(slot0[0], 14);
    EXPECT_EQ(slot0[3], 6);
    EXPECT_EQ(slot0[4], 0x55);
}

// A new context predicts from state 0 at every bit of its byte but stores only bits 0 and 1:
// from bit position 2 on it has no state and no nibble slot is created.
TEST(ContextStateTable, NewContextStoresOnlyItsByteSlot) {
    Driver d(Driver::tableBytes, 1, 3);
    d.codeByte({7}, 0);  // settles the start-up slot of bucket 0
    const uint8_t* byteSlot = nullptr;
    d.codeByte({1234}, 0x4B, [&](int b, int known) {
        EXPECT_EQ(known, 0) << "bit " << b;
        EXPECT_EQ(d.mixer.input(0), 0) << "run input at bit " << b;
        if (b == 0) byteSlot = d.table.byteSlotOf(0);
        if (b < 2) {
            EXPECT_EQ(d.table.currentStateOf(0), byteSlot + b) << "bit " << b;
        } else {
            EXPECT_EQ(d.table.currentStateOf(0), nullptr) << "bit " << b;
        }
    });
    // 0x4B = 0100 1011: byte 0 saw a 0 (state 1), byte 1 (after a 0) saw a 1 (state 2).
    EXPECT_EQ(byteSlot[0], 1);
    EXPECT_EQ(byteSlot[1], 2);
    EXPECT_EQ(byteSlot[2], 0);
    for (int p = 4; p < 8; ++p) EXPECT_TRUE(d.bucketIsEmpty(d.bucketOf(0, p))) << p;
    for (int p = 32; p < 64; ++p) EXPECT_TRUE(d.bucketIsEmpty(d.bucketOf(0, p))) << p;
    // The next byte's first mix records the run of 0x4B after the context.
    d.codeByte({99}, 0);
    EXPECT_EQ(byteSlot[3], 2);
    EXPECT_EQ(byteSlot[4], 0x4B);
}

// With q8 = q >> 4 recovered from input 2 ((q8 * 2) - 255), inputs 3..5 of a context follow its
// state's counts: none seen, zeros only, ones only.
void expectStateInputs(NeuralMixer& mixer, int first, int zeros, int ones) {
    const int st = mixer.input(first + 1);
    const int q8 = (mixer.input(first + 2) + 255) / 2;
    const int noZeros = zeros == 0, noOnes = ones == 0;
    EXPECT_EQ(mixer.input(first + 3), (noZeros - noOnes) * st);
    EXPECT_EQ(mixer.input(first + 4), (noZeros ? q8 : 0) - (noOnes ? 255 - q8 : 0));
    EXPECT_EQ(mixer.input(first + 5), (noZeros ? 255 - q8 : 0) - (noOnes ? q8 : 0));
}

// The second time a context occurs its byte slot shows run count 2, and the last six bits of
// the byte that followed it the first time are entered into its nibble slots as seen once.
TEST(ContextStateTable, SecondOccurrenceShowsTheRunAndTheDeferredBits) {
    Driver d(Driver::tableBytes, 1, 3);
    d.codeByte({7}, 0);
    const uint32_t x = 1234, y = 5678;
    d.codeByte({x}, 0x4B);
    d.codeByte({y}, 0x10);
    // v = 0x14B: nibble slot at partial byte 5 gets bits 5..3 = 0, 0, 1; the one at 41 gets
    // bits 2..0 = 0, 1, 1.
    const uint8_t nibble1[7] = {1, 1, 0, 2, 0, 0, 0};
    const uint8_t nibble2[7] = {1, 2, 0, 0, 2, 0, 0};
    d.codeByte({x}, 0x4B, [&](int b, int known) {
        const uint8_t* slot = d.table.byteSlotOf(0);
        switch (b) {
            case 0:
                EXPECT_EQ(d.table.runSlotOf(0), slot + 3);
                EXPECT_EQ(slot[3], 2);
                EXPECT_EQ(slot[4], 0x4B);
                EXPECT_EQ(known, 1);
                EXPECT_EQ(*d.table.currentStateOf(0), 1);
                // The run predicts bit 7 of 0x4B, a 0, with count 2: -(scaledLog2(3) << 3).
                EXPECT_EQ(d.mixer.input(0), -(scaledLog2(3) << 3));
                expectStateInputs(d.mixer, 0, 1, 0);
                break;
            case 1:
                EXPECT_EQ(*d.table.currentStateOf(0), 2);
                EXPECT_EQ(d.mixer.input(0), scaledLog2(3) << 3);  // bit 6 is a 1
                expectStateInputs(d.mixer, 0, 0, 1);
                break;
            case 2:
                for (int k = 0; k < 7; ++k) EXPECT_EQ(slot[k], nibble1[k]) << "byte " << k;
                EXPECT_EQ(d.table.currentStateOf(0), slot);
                break;
            case 5:
                for (int k = 0; k < 7; ++k) EXPECT_EQ(slot[k], nibble2[k]) << "byte " << k;
                break;
            case 4:
                EXPECT_EQ(*d.table.currentStateOf(0), 2);  // bit 3 of 0x4B was a 1
                expectStateInputs(d.mixer, 0, 0, 1);
                break;
            default:
                break;
        }
        EXPECT_EQ(known, 1) << "bit " << b;
    });
}

TEST(ContextStateTable, RunCountsClimbByTwoAndRestartOddAfterAChange) {
    Driver d(Driver::tableBytes, 1, 3);
    std::vector<int> counts;
    const auto record = [&](int b, int) {
        if (b == 0) counts.push_back(d.table.runSlotOf(0)[0]);
        if (b == 1 && counts.back() > 0) {
            // 'a' and 'b' both start with 0 then 1: the run predicts a 1 at bit position 1.
            const int count = counts.back();
            EXPECT_EQ(d.mixer.input(0), scaledLog2(count + 1u) << (count % 2 ? 2 : 3));
        }
    };
    for (int k = 0; k < 130; ++k) d.codeByte({42}, 'a', record);
    for (int k = 0; k < 130; ++k) d.codeByte({42}, 'b', record);
    d.codeByte({42}, 'b', record);
    ASSERT_EQ(counts.size(), 261u);
    EXPECT_EQ(counts[0], 0);
    for (int k = 1; k <= 130; ++k) EXPECT_EQ(counts[k], std::min(2 * k, 254)) << "byte " << k;
    for (int k = 131; k <= 260; ++k) {
        EXPECT_EQ(counts[k], std::min(2 * (k - 131) + 1, 255)) << "byte " << k;
    }
    EXPECT_EQ(d.table.runSlotOf(0)[1], 'b');
}

TEST(ContextStateTable, InputsPerContextAndContextsEndAfterBitSeven) {
    struct Case {
        int tagBits;
        int inputsPerContext;
    };
    for (const Case c : {Case{3, 6}, Case{0, 5}}) {
        Driver d(Driver::tableBytes, 3, c.tagBits);
        d.codeByte({1, 2, 3}, 'x', [&](int b, int) {
            EXPECT_EQ(d.mixer.addedInputs(), 3 * c.inputsPerContext) << "bit " << b;
            EXPECT_EQ(d.table.contextsSetCount(), b < 7 ? 3 : 0) << "bit " << b;
        });
        d.mixer.learn(0);
        d.table.mix(d.mixer, 0, 1, 0, 'x');  // no contexts set: no inputs
        EXPECT_EQ(d.mixer.addedInputs(), 0);
    }
}

// The mixer's inputs as the pairs (2k, 2k + 1) it sums its products in, sorted: a block of five
// inputs per context may place its pairs anywhere in the block.
std::vector<std::pair<int16_t, int16_t>> inputPairs(NeuralMixer& mixer) {
    std::vector<std::pair<int16_t, int16_t>> pairs;
    for (int k = 0; k + 1 < mixer.addedInputs(); k += 2) {
        pairs.emplace_back(mixer.input(k), mixer.input(k + 1));
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// A table of segments must predict exactly like separate tables walked one after another: the
// same inputs every bit and the same random words consumed. Small segments and a skewed text
// make slots turn over, runs restart and states reach the damped range.
TEST(ContextStateTable, SegmentsBehaveLikeSeparateTables) {
    const ContextStateTable::Segment shapes[] = {{128, 2}, {256, 3}, {64, 1}};
    for (int tagBits : {0, 3}) {
        SCOPED_TRACE(tagBits);
        MemoryTally tally;
        RandomTable randomSeparate;
        RandomTable randomJoined;
        NeuralMixer separateMixer;
        NeuralMixer joinedMixer;
        separateMixer.create(tally, 64, 1, 1, 0);
        joinedMixer.create(tally, 64, 1, 1, 0);
        ContextStateTable separate[3];
        for (int k = 0; k < 3; ++k) {
            separate[k].create(tally, shapes[k].sizeBytes, shapes[k].contextCount, tagBits,
                               randomSeparate);
        }
        ContextStateTable joined;
        joined.createSegments(tally, shapes, 3, tagBits, randomJoined);

        uint32_t x = 12345;
        int bit = 0;
        int partialByte = 1;
        int lastByte = 0;
        for (int n = 0; n < 3000; ++n) {
            x = x * 1103515245u + 12345u;
            const int byte = (x >> 16) % 7 < 5 ? 'e' : 'a' + static_cast<int>((x >> 20) % 4);
            for (int b = 0; b < 8; ++b) {
                if (b == 0) {
                    for (int i = 0; i < 6; ++i) {
                        const uint32_t value = static_cast<uint32_t>(lastByte * (i + 1) + i % 2);
                        separate[i < 2 ? 0 : i < 5 ? 1 : 2].setContext(value);
                        joined.setContext(value);
                    }
                }
                separateMixer.learn(0);
                joinedMixer.learn(0);
                int knownSeparate = 0;
                for (ContextStateTable& t : separate) {
                    knownSeparate += t.mix(separateMixer, bit, partialByte, b, lastByte);
                }
                const int knownJoined = joined.mix(joinedMixer, bit, partialByte, b, lastByte);
                ASSERT_EQ(knownJoined, knownSeparate) << "byte " << n << " bit " << b;
                ASSERT_EQ(joinedMixer.addedInputs(), separateMixer.addedInputs());
                ASSERT_EQ(inputPairs(joinedMixer), inputPairs(separateMixer))
                    << "byte " << n << " bit " << b;
                bit = (byte >> (7 - b)) & 1;
                partialByte = partialByte * 2 + bit;
            }
            lastByte = byte;
            partialByte = 1;
        }
        EXPECT_EQ(randomJoined.next(), randomSeparate.next());
    }
}

// Every kernel form walks a table as the scalar form does: the same inputs in the same places,
// the same counts, the same bytes in every bucket and the same random words consumed. A small
// table and a skewed text make slots turn over (the victim choice), checksums repeat and states
// reach the damped range; 45 six-input and 17 five-input contexts (the word and short-memory
// tables' counts) take every form's pass 2 through its full and partial groups.
TEST(ContextStateTable, EveryFormWalksLikeTheScalarForm) {
    struct Shape {
        int contexts, tagBits;
        bool oddStart;
    };
    for (const Shape shape : {Shape{45, 3, false}, Shape{17, 0, false}, Shape{17, 0, true}}) {
        SCOPED_TRACE(shape.contexts);
        struct Form {
            MixerKernel kernel;
            MemoryTally tally;
            RandomTable random;
            NeuralMixer mixer;
            ContextStateTable table;
        };
        std::vector<std::unique_ptr<Form>> forms;
        for (MixerKernel kernel : allKernelForms) {
            if (!kernelFormAvailable(kernel)) continue;
            auto f = std::make_unique<Form>();
            f->kernel = kernel;
            f->mixer.create(f->tally, 6 * shape.contexts + 8, 1, 1, 0);
            f->table.create(f->tally, 4096, shape.contexts, shape.tagBits, f->random, kernel);
            forms.push_back(std::move(f));
        }
        uint32_t x = 777;
        int bit = 0;
        int partialByte = 1;
        int lastByte = 0;
        for (int n = 0; n < 2500; ++n) {
            x = x * 1103515245u + 12345u;
            const int byte = (x >> 16) % 7 < 5 ? 'e' : 'a' + static_cast<int>((x >> 20) % 6);
            for (int b = 0; b < 8; ++b) {
                std::vector<int16_t> scalarInputs;
                int scalarKnown = 0;
                for (auto& f : forms) {
                    if (b == 0) {
                        for (int i = 0; i < shape.contexts; ++i) {
                            f->table.setContext(static_cast<uint32_t>(lastByte * (i % 5 + 1) + i));
                        }
                    }
                    f->mixer.learn(0);
                    if (shape.oddStart) f->mixer.addInput(1);
                    const int known = f->table.mix(f->mixer, bit, partialByte, b, lastByte);
                    std::vector<int16_t> inputs;
                    for (int i = 0; i < f->mixer.addedInputs(); ++i) {
                        inputs.push_back(f->mixer.input(i));
                    }
                    if (f->kernel == MixerKernel::Scalar) {
                        scalarInputs = inputs;
                        scalarKnown = known;
                    } else {
                        ASSERT_EQ(known, scalarKnown) << kernelFormName(f->kernel) << " byte " << n;
                        ASSERT_EQ(inputs, scalarInputs)
                            << kernelFormName(f->kernel) << " byte " << n << " bit " << b;
                    }
                }
                bit = (byte >> (7 - b)) & 1;
                partialByte = partialByte * 2 + bit;
            }
            lastByte = byte;
            partialByte = 1;
        }
        Form& scalar = *forms.front();
        const uint32_t scalarWord = scalar.random.next();
        for (std::size_t k = 1; k < forms.size(); ++k) {
            Form& f = *forms[k];
            for (uint32_t i = 0; i < 4096 / 64; ++i) {
                ASSERT_EQ(std::memcmp(f.table.hashTable().bucket(i).bytes,
                                      scalar.table.hashTable().bucket(i).bytes, 64),
                          0)
                    << kernelFormName(f.kernel) << " bucket " << i;
            }
            EXPECT_EQ(f.random.next(), scalarWord) << kernelFormName(f.kernel);
        }
    }
}

}  // namespace
}  // namespace lumox
