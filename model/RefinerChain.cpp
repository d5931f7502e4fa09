// The refiner chain: contexts from the history and the quality bits, two final weightings.
#include "model/RefinerChain.h"

#include <algorithm>
#include <cassert>

#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

// Learning rates, which archives depend on: the partial-byte refiner always learns at 3; the others
// start at 6, one more each after 3.5 MiB and after 14 MiB, and the fair-bits refiner one above
// them.
constexpr int partialByteRate = 3;
constexpr int initialRate = 6;
constexpr int fairBitsExtraRate = 1;
// Byte counts after which the refiners learn more slowly (3.5 MiB and 14 MiB).
constexpr int32_t slowerAfter = 3670016;
constexpr int32_t slowestAfter = 14680064;

// The contexts are hashed with multiplications and masks only; every product wraps in 32 bits
// and every >> is logical, so all of it is uint32_t.

// Each context is a byte-level part, computed once per byte, combined with the partial byte
// (and the quality bits) per bit.

// byte context = byteContextPart(b1, w) ^ (pb << 1)
uint32_t byteContextPart(uint32_t b1, uint32_t w) {
    const uint32_t w1 = (w >> 8) & 255;
    const uint32_t u = (w >> 16) & 0x80FF;
    const uint32_t h = b1 * 110002499u + w1 * 30005491u + u * 50004239u;
    return ((((((h >> 5) & 0x1FFFF0) ^ (u & 0x80F0)) >> 1) ^ ((b1 ^ w1) & 0xFFFF8)) >> 3) ^
           (h & 0x1FFFF);
}

uint32_t fairBitsContextOf(uint32_t fairBits, uint32_t pb) {
    const uint32_t x = fairBits & 0x7FF;
    const uint32_t h = x * 30005491u - 1154899064u;
    return ((((h >> 6) & 0x3FFF8) ^ ((x ^ 0xFFFFFFE7u) & 0x3FFF8)) >> 3) ^ (pb << 3) ^ (h & 0x7FFF);
}

// The class context from m = classHistoryMarked & 0xFFFFF: h = m * 30005491 + pb * 110002499 -
// 50004239, and the context ((((pb ^ m) & 0x7FFF8) ^ ((~h >> 6) & 0x7FFF8)) >> 3) ^ (h & 0xFFFF).
// Per byte: m and m * 30005491 - 50004239.
uint32_t classContextOf(uint32_t m, uint32_t mProduct, uint32_t pb) {
    const uint32_t h = mProduct + pb * 110002499u;
    return ((((pb ^ m) & 0x7FFF8) ^ ((~h >> 6) & 0x7FFF8)) >> 3) ^ (h & 0xFFFF);
}

// history context = historyContextPart(w) ^ (pb << 5)
uint32_t historyContextPart(uint32_t w) {
    const uint32_t z = w & 0x80FFFF;
    const uint32_t h = z * 30005491u + 2040043242u;
    return ((((h >> 6) & 0x3FFF8) ^ ((z ^ 0xFFFFFFEFu) & 0x3FFF8)) >> 3) ^ (h & 0x7FFF);
}

// The quality context from v = w & 0x80FF and a quality count a (0..9): h = v * 30005491 +
// a * 110002499 - 50004239, and the context ((((~h >> 6) & 0x7FFF8) ^ ((a ^ v) & 0x7FFF8)) >> 3)
// ^ (h & 0xFFFF) ^ (pb << 2). Per byte: v and v * 30005491 - 50004239.
uint32_t qualityContextOf(uint32_t goodBits, uint32_t goodCount, uint32_t v, uint32_t vProduct,
                          uint32_t pb) {
    constexpr uint32_t t1[4] = {0, 4, 3, 7};
    constexpr uint32_t t2[4] = {0, 6, 6, 12};
    const uint32_t sum = t1[(goodBits >> 5) & 3] + t2[(goodBits >> 3) & 3] +
                         t2[(goodBits >> 1) & 3] + goodCount + 1 + ((goodBits & 1) ? 8 : 0);
    const uint32_t a = std::min(sum / 2, 9u);
    const uint32_t h = vProduct + a * 110002499u;
    return ((((~h >> 6) & 0x7FFF8) ^ ((a ^ v) & 0x7FFF8)) >> 3) ^ (h & 0xFFFF) ^ (pb << 2);
}

}  // namespace

RefinerChain::RefinerChain(MemoryTally& tally, TableFill fill) {
    partialByteRefiner.create(tally, 256, fill);
    fairBitsRefiner.create(tally, 32768, fill);
    historyRefiner.create(tally, 32768, fill);
    byteRefiner.create(tally, 131072, fill);
    classRefiner.create(tally, 65536, fill);
    qualityRefiner.create(tally, 65536, fill);
}

void RefinerChain::visitState(StateVisitor& v) {
    static_assert(sizeof(void*) != 8 || sizeof(RefinerChain) == 352,
                  "RefinerChain changed: walk its new member here (and bound it in checkState), "
                  "then update the size");
    for (ProbabilityRefiner* r : {&partialByteRefiner, &fairBitsRefiner, &historyRefiner,
                                  &byteRefiner, &classRefiner, &qualityRefiner})
        r->visitState(v);
    v.value(good);
    v.value(goodSet);
    v.value(fair);
    // The refiner rows are recomputed before every use; walked anyway, so that nothing the
    // chain holds is left out.
    v.value(byteRow);
    v.value(fairBitsRow);
    v.value(classRow);
    v.value(historyRow);
    v.value(qualityRow);
    v.value(byteParts);
}

void RefinerChain::checkState(StateCheck& check) const {
    for (const ProbabilityRefiner* r : {&partialByteRefiner, &fairBitsRefiner, &historyRefiner,
                                        &byteRefiner, &classRefiner, &qualityRefiner})
        r->checkState(check);
    check.require(goodSet == static_cast<uint32_t>(__builtin_popcount(good & 255)),
                  "RefinerChain goodSet", &goodSet);
    check.require(byteRefiner.isRow(byteRow), "RefinerChain byteRow", &byteRow);
    check.require(fairBitsRefiner.isRow(fairBitsRow), "RefinerChain fairBitsRow", &fairBitsRow);
    check.require(classRefiner.isRow(classRow), "RefinerChain classRow", &classRow);
    check.require(historyRefiner.isRow(historyRow), "RefinerChain historyRow", &historyRow);
    check.require(qualityRefiner.isRow(qualityRow), "RefinerChain qualityRow", &qualityRow);
    // The byte parts are used as they are while byteCount is the coding state's: the byte and
    // history parts, with the partial byte folded in, index their refiners directly.
    check.require(byteParts.byteCount >= -1, "RefinerChain byteParts", &byteParts.byteCount);
    check.require(byteParts.byteContext < 131072, "RefinerChain byteParts", &byteParts.byteContext);
    check.require(byteParts.historyContext < 32768, "RefinerChain byteParts",
                  &byteParts.historyContext);
}

int RefinerChain::baseRate(int32_t byteCount) {
    return initialRate + (byteCount > slowerAfter ? 1 : 0) + (byteCount > slowestAfter ? 1 : 0);
}

void RefinerChain::prepareByte(const CodingState& s) {
    const uint32_t w = s.last4PunctTwice;
    const uint32_t m = s.classHistoryMarked & 0xFFFFF;
    const uint32_t v = w & 0x80FF;
    byteParts = {s.byteCount,
                 byteContextPart(static_cast<uint32_t>(s.recent[1]), w),
                 m,
                 m * 30005491u - 50004239u,
                 historyContextPart(w),
                 v,
                 v * 30005491u - 50004239u};
}

void RefinerChain::prepare(const CodingState& s) {
    if (s.byteCount != byteParts.byteCount) prepareByte(s);
    const uint32_t pb = static_cast<uint32_t>(s.partialByte);
    const ByteParts& b = byteParts;
    const uint32_t byteContext = b.byteContext ^ (pb << 1);
    const uint32_t fairBitsContext = fairBitsContextOf(fair, pb);
    const uint32_t classContext = classContextOf(b.classHistory, b.classProduct, pb);
    const uint32_t historyContext = b.historyContext ^ (pb << 5);
    const uint32_t qualityContext =
        qualityContextOf(good, goodSet, b.quality, b.qualityProduct, pb);
    assert(byteContext < 131072 && fairBitsContext < 32768 && classContext < 65536 &&
           historyContext < 32768 && qualityContext < 65536);
    byteRow = ProbabilityRefiner::rowOf(static_cast<int>(byteContext));
    fairBitsRow = ProbabilityRefiner::rowOf(static_cast<int>(fairBitsContext));
    classRow = ProbabilityRefiner::rowOf(static_cast<int>(classContext));
    historyRow = ProbabilityRefiner::rowOf(static_cast<int>(historyContext));
    qualityRow = ProbabilityRefiner::rowOf(static_cast<int>(qualityContext));
    // Rows of the four large refiners miss the cache on almost every bit; fetching them here,
    // before the mixing, made the whole predictor about a fifth faster.
    byteRefiner.prefetchRow(byteRow);
    fairBitsRefiner.prefetchRow(fairBitsRow);
    classRefiner.prefetchRow(classRow);
    historyRefiner.prefetchRow(historyRow);
    qualityRefiner.prefetchRow(qualityRow);
}

int RefinerChain::refine(int p0, const CodingState& s, int bit) {
    const int r = baseRate(s.byteCount);
    const int s0 = logit(p0);

    const int p1 = partialByteRefiner.refine(s0, s.partialByte, partialByteRate, bit);
    const int p1Blend = (p1 + 7 * p0 + 4) >> 3;
    const int p2 = byteRefiner.refineRow(logit(p1Blend), byteRow, r, bit);
    const int p3 = fairBitsRefiner.refineRow(s0, fairBitsRow, r + fairBitsExtraRate, bit);
    const int p4 = classRefiner.refineRow(logit(p3), classRow, r, bit);
    const int p5 = historyRefiner.refineRow(s0, historyRow, r, bit);
    const int p6 = qualityRefiner.refineRow(logit(p2), qualityRow, r, bit);

    // Both weightings sum to 32, so the result stays in 0..4095.
    if ((good & 255) != 0) return (p2 + 11 * p4 + 6 * p5 + 14 * p6 + 16) >> 5;
    return (5 * p2 + 12 * p4 + 4 * p5 + 11 * p6 + 16) >> 5;
}

}  // namespace lumox
