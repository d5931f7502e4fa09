// The per-bit sequence of the composite model: train, gather inputs, select, mix.
#include "model/CompositeModel.h"

#include <algorithm>
#include <cassert>

#include "model/LevelTable.h"
#include "model/MaskedContextSubmodel.h"
#include "model/ShortMemorySubmodel.h"
#include "model/WordSubmodel.h"
#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

// Inputs per order context, as a table with orderTagBits 3 adds them.
constexpr int inputsPerContext = 6;

// Whether a sentence ends before `byte`: the byte before it is a sentence mark that neither it nor
// the byte before that repeats.
constexpr bool endsSentence(int byte, int previous, int beforePrevious) {
    return isSentenceMark(previous) && byte != previous && beforePrevious != previous;
}

// The order hashes once `byte` is coded: each order's hash is the next lower order's times 257
// plus the byte; a sentence end before it first enters a zero into every hash.
void advanceOrderHashes(uint32_t (&h)[14], int byte, bool sentenceEnd) {
    if (sentenceEnd) {
        for (int k = 13; k >= 1; --k) h[k] = h[k - 1] * 257u;
    }
    for (int k = 13; k >= 1; --k) h[k] = h[k - 1] * 257u + static_cast<uint32_t>(byte);
}

// x * 3 / 2 rounded towards zero, kept as 16 bits. Written as x + x / 2 in 16-bit lanes (the
// sign bit added before the arithmetic shift rounds a negative half towards zero), which is the
// same value modulo 2^16 and which the compiler turns into a few vector instructions; the
// 32-bit form x * 3 / 2 stayed scalar, about 56 instructions per bit.
template <int n>
void scaleByThreeHalves(int16_t* x) {
    for (int i = 0; i < n; ++i) {
        const auto u = static_cast<uint16_t>(x[i]);
        const auto half = static_cast<int16_t>(static_cast<int16_t>(u + (u >> 15)) >> 1);
        x[i] = static_cast<int16_t>(u + static_cast<uint16_t>(half));
    }
}

// Line feed and space select like one another.
int foldBlank(int c) { return (c == 10 || c == 32) ? 16 : c; }

static_assert(CompositeModel::selectorRanges[0] + CompositeModel::selectorRanges[1] +
                      CompositeModel::selectorRanges[2] + CompositeModel::selectorRanges[3] +
                      CompositeModel::selectorRanges[4] + CompositeModel::selectorRanges[5] ==
                  CompositeModel::weightSetCount,
              "the selector ranges tile the weight sets");

// The selectors, inlined into predict() so that its inputs stay in registers: as a call, the
// struct was built in memory and read back, about 20 instructions per bit.
[[gnu::always_inline]] inline std::array<int, CompositeModel::selectorCount> selectorsOf(
    const SelectorInputs& in) {
    const int bp = in.bitPosition;
    const int pb = in.partialByte;
    const int b1 = foldBlank(in.b1);
    const int b2 = foldBlank(in.b2);
    const int known = in.known;
    const int classes = static_cast<int>(in.classHistory & 255);
    const int letters = static_cast<int>(in.letterFlags & 255);
    const int high = (pb << (8 - bp)) & 255;  // this byte's bits so far, left aligned

    std::array<int, CompositeModel::selectorCount> v{};
    v[0] = (std::min(in.spaceCount >> 2, 7) + known * 8) * 16 + (classes & 15);
    v[1] = ((classes & 3) + known * 4) * 64 + static_cast<int>((in.letterFlags >> 1) & 63);
    v[2] = known * 256 + classes;
    if (bp == 0) {
        v[3] = static_cast<int>((in.letterFlags >> 2) & 3) + (classes & 12) + (b1 & 240);
    } else {
        int t = pb << (8 - bp);
        if (bp == 1) t += in.b3 >> 1;  // bit 7 of b3 stands in for the missing bit 6
        const int e = std::min(bp, 5);
        v[3] = (t & 192) + (e * 32 + (b2 >> 5)) * 8 + (b1 >> 5);
    }
    v[4] = known * 256 + ((high & 248) | ((b1 >> bp) & 248)) + bp;
    v[5] = bp * 256 + (((letters << bp) & 255) >> bp) + high;
    return v;
}

}  // namespace

CompositeModel::CompositeModel(const CodedHistory& coded, const TableSetup& setup)
    : history(coded) {
    const LevelSizes sizes = levelSizes(setup.level);
    orderTable.create(setup.tally, sizes.orderTableBytes, orderContexts, orderTagBits, setup.random,
                      setup.kernel);
    for (int i = 0; i < runTableCount; ++i) {
        runTables[i].create(setup.tally, sizes.runTableEntries[i]);
        runEntries[i] = runTables[i].find(0);
    }
    mixer.create(setup.tally, mixerInputs, weightSetCount, selectorCount, initialWeight,
                 setup.kernel, setup.fill);
    match.emplace(history, setup);
    if (setup.level >= firstTextModelLevel) {
        word = std::make_unique<WordSubmodel>(history, setup);
        masked = std::make_unique<MaskedContextSubmodel>(history, setup);
        shortMemory = std::make_unique<ShortMemorySubmodel>(history, setup);
    }
}

void CompositeModel::visitState(StateVisitor& v) {
    static_assert(sizeof(void*) != 8 || sizeof(CompositeModel) ==
                                            sizeof(ContextStateTable) + sizeof(NeuralMixer) + 368,
                  "CompositeModel changed: walk its new member here (and bound it in checkState), "
                  "then update the size");
    v.value(hashes);
    v.value(sentence);
    v.value(knownContexts);
    orderTable.visitState(v);
    // Each run table's current entry, as its offset in the table.
    uint32_t entryOffsets[3];
    for (int i = 0; i < 3; ++i) {
        runTables[i].visitState(v);
        entryOffsets[i] = static_cast<uint32_t>(runEntries[i] - runTables[i].data());
    }
    v.value(entryOffsets);
    for (int i = 0; i < 3; ++i) runEntries[i] = runTables[i].entryAt(entryOffsets[i]);
    mixer.visitState(v);
    match->visitState(v);
    if (word) {
        word->visitState(v);
        masked->visitState(v);
        shortMemory->visitState(v);
    }
}

void CompositeModel::checkState(StateCheck& check) const {
    check.within(knownContexts, 0, orderContexts - 1, "CompositeModel knownContexts");
    for (uint8_t* const& entry : runEntries)
        check.require(entry != nullptr, "CompositeModel runEntries", &entry);
    orderTable.checkState(check);
    mixer.checkState(check);
    match->checkState(check);
    if (word) {
        word->checkState(check);
        masked->checkState(check);
        shortMemory->checkState(check);
    }
}

// Members go in reverse order of declaration, which is the reverse order of creation.
CompositeModel::~CompositeModel() = default;

void CompositeModel::completeByte() {
    const CodingState& s = history.state;
    const int b1 = s.recent[1];

    // A sentence end followed by a different byte enters a zero into every hash and a second
    // copy of itself into last4Sentence, once the byte after it is known.
    const int p2 = history.at(int64_t{s.byteCount} - 2);
    const int p3 = history.at(int64_t{s.byteCount} - 3);
    const bool sentenceEnd = endsSentence(b1, p2, p3);
    if (sentenceEnd) sentence = (sentence << 8) + static_cast<uint32_t>(p2);
    advanceOrderHashes(hashes, b1, sentenceEnd);

    for (int order : hashedOrders) orderTable.setContext(hashes[order]);
    orderTable.setContext(0);  // order 0

    for (int i = 0; i < runTableCount; ++i) {
        uint8_t* entry = runEntries[i];
        if (entry[2] == 0 || entry[3] != b1) {
            entry[2] = 1;
            entry[3] = static_cast<uint8_t>(b1);
        } else if (entry[2] < 255) {
            entry[2] += 1;
        }
        runEntries[i] = runTables[i].find(hashes[runOrders[i]]);
    }

    sentence = (sentence << 8) + static_cast<uint32_t>(b1);
}

// At bit position 7 the next byte is one of two: for both, the order table's first buckets and
// the run tables' windows that completeByte() will reach, computed as it computes them.
void CompositeModel::prefetchNextByte() const {
    const CodingState& s = history.state;
    const int p2 = s.recent[1];
    const int p3 = s.recent[2];
    for (int bit = 0; bit < 2; ++bit) {
        const int c = (s.partialByte * 2 + bit) & 255;
        uint32_t h[14];
        for (int k = 0; k < 14; ++k) h[k] = hashes[k];
        advanceOrderHashes(h, c, endsSentence(c, p2, p3));
        for (int i = 0; i < orderContexts - 1; ++i) {
            orderTable.prefetchContext(i, h[hashedOrders[i]]);
        }
        for (int i = 0; i < runTableCount; ++i) runTables[i].prefetch(h[runOrders[i]]);
    }
}

void CompositeModel::addRunInputs() {
    const CodingState& s = history.state;
    const int bp = s.bitPosition;
    const int pb = s.partialByte;
    int16_t* inputs = mixer.appendInputs(runTableCount);
    for (int i = 0; i < runTableCount; ++i) {
        const int count = runEntries[i][2];
        const int byte = runEntries[i][3];
        int x = 0;
        if (((byte + 256) >> (8 - bp)) == pb) {
            const int magnitude = scaledLog2(static_cast<uint32_t>(count + 1)) * 16;
            x = ((byte >> (7 - bp)) & 1) ? magnitude : -magnitude;
        }
        inputs[i] = static_cast<int16_t>(x);
    }
}

std::array<int, CompositeModel::selectorCount> CompositeModel::selectorValues(
    const SelectorInputs& in) {
    return selectorsOf(in);
}

int CompositeModel::predict(int bit) {
    const CodingState& s = history.state;
    const int bp = s.bitPosition;

    mixer.learn(bit);
    mixer.addInput(64);
    match->predict(mixer);
    if (bp == 0) completeByte();
    if (bp == 7) prefetchNextByte();

    // The text submodels' byte steps read only the coding state, the sentence history and each
    // other's state, and touch no table but their own context lists: done before the order
    // table's walk, their buckets are on their way while it runs. Every table's own operations
    // keep their order.
    int32_t spaceCount = 0;
    uint32_t letterFlags = 0;
    if (word) {
        word->startBit(sentence);
        masked->startBit(sentence, *word);
        shortMemory->startBit();
        spaceCount = word->spaceCount();
        letterFlags = word->letterFlags();
    }

    SelectorInputs in{bp,          s.partialByte, s.recent[1],    s.recent[2],
                      s.recent[3], knownContexts, s.classHistory, letterFlags,
                      spaceCount};
    // From level 4 the text submodels' tables are walked after the order table: time enough
    // for the six weight sets to arrive if they are asked for first, for the last bit's count of
    // known contexts (most often this bit's too), then again once the count is known. That made
    // level 4 about a sixth faster; at levels 1 to 3 the mixing follows the order table at once
    // and the fetches only added to the memory traffic (it was slower).
    const bool prefetchSets = word != nullptr;
    std::array<int, selectorCount> guess;
    if (prefetchSets) {
        guess = selectorsOf(in);
        mixer.prefetchWeightSets<mixerInputs>(guess.data(), selectorRanges.data());
    }
    const int first = mixer.addedInputs();
    const int n = orderTable.mix(mixer, bit, s.partialByte, bp, s.recent[1]);
    knownContexts = std::max(n - 1, 0);
    in.known = knownContexts;
    const std::array<int, selectorCount> v = selectorsOf(in);
    if (prefetchSets && v != guess) {
        mixer.prefetchWeightSets<mixerInputs>(v.data(), selectorRanges.data());
    }

    // The inputs of the last two contexts (order 13 and order 0) count one and a half times.
    const int added = mixer.addedInputs() - first;
    if (added == orderContexts * inputsPerContext) {
        scaleByThreeHalves<2 * inputsPerContext>(&mixer.input(first + 5 * inputsPerContext));
    } else {
        const int k = added / orderContexts;
        for (int i = first + 5 * k; i < first + 7 * k; ++i) scaleByThreeHalves<1>(&mixer.input(i));
    }

    addRunInputs();

    if (word) {
        word->mixTable(mixer, bit);
        masked->mixTables(mixer, bit);
        shortMemory->mixTables(mixer, bit);
    }

    for (int i = 0; i < selectorCount; ++i) assert(v[i] >= 0 && v[i] < selectorRanges[i]);
    mixer.selectWeightSets(v.data(), selectorRanges.data(), selectorCount);
    return mixer.mix();
}

}  // namespace lumox
