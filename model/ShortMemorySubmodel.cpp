// Last-byte and last-pair contexts, masked pairs, nibble and class histories, and how long
// ago the last byte and the last pair occurred before.
#include "model/ShortMemorySubmodel.h"

#include <algorithm>

#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

constexpr int tagBits = 0;

// The five tables, in walk order, by what their contexts hold: bytes and contexts of each.
// Archives depend on these shapes and their order.
constexpr ContextStateTable::Segment distanceTable{8192, 2};     // distances of byte and pair
constexpr ContextStateTable::Segment pairTable{16384, 5};        // pair, byte, nibbles, position
constexpr ContextStateTable::Segment maskedPairTable{65536, 3};  // masked pair, byte, pair
constexpr ContextStateTable::Segment classTable{32768, 4};       // byte, pair, classes, 3 bytes
constexpr ContextStateTable::Segment threeByteTable{131072, 3};  // pair, byte, 3 bytes
constexpr ContextStateTable::Segment tableShapes[ShortMemorySubmodel::tableCount] = {
    distanceTable, pairTable, maskedPairTable, classTable, threeByteTable};
static_assert(distanceTable.contextCount + pairTable.contextCount + maskedPairTable.contextCount +
                      classTable.contextCount + threeByteTable.contextCount ==
                  ShortMemorySubmodel::contextCount,
              "every context belongs to one table");

constexpr int32_t maxByteDistance = 255;
constexpr std::size_t byteValues = 256;
constexpr std::size_t pairValues = 65536;

// About 16 * log2(d) over the whole 32-bit range (0..511): the byte table covers 0..65535, and
// larger distances are scaled down by 2^8 or 2^16 and lifted by 128 or 256.
int32_t distanceClass(uint32_t d) {
    if (d < 65536) return scaledLog2(d);
    if (d < 16777216) return scaledLog2(d >> 8) + 128;
    return scaledLog2(d >> 16) + 256;
}

}  // namespace

ShortMemorySubmodel::ShortMemorySubmodel(const CodedHistory& coded, const TableSetup& setup)
    : history(coded),
      lastSeen(std::make_unique<int32_t[]>(byteValues)),
      pairLastSeen(std::make_unique<int32_t[]>(pairValues)) {
    // One walk over the five tables' contexts: five short walks cost a set-up and a
    // hard-to-predict loop exit each.
    tables.createSegments(setup.tally, tableShapes, tableCount, tagBits, setup.random,
                          setup.kernel);
}

void ShortMemorySubmodel::visitState(StateVisitor& v) {
    static_assert(
        sizeof(void*) != 8 || sizeof(ShortMemorySubmodel) == sizeof(ContextStateTable) + 128,
        "ShortMemorySubmodel changed: walk its new member here (and bound it in checkState), "
        "then update the size");
    tables.visitState(v);
    v.elements(lastSeen.get(), byteValues);
    v.elements(pairLastSeen.get(), pairValues);
    v.value(byteDistance);
    v.value(pairDistance);
    v.value(contexts);
}

void ShortMemorySubmodel::checkState(StateCheck& check) const {
    tables.checkState(check);
    const int32_t coded = history.state.byteCount;
    const StateCheck::EntryBound seen = StateCheck::entriesWithin<int32_t>(0, coded);
    check.entries(lastSeen.get(), byteValues, seen, "ShortMemorySubmodel lastSeen");
    check.entries(pairLastSeen.get(), pairValues, seen, "ShortMemorySubmodel pairLastSeen");
    check.within(byteDistance, 0, maxByteDistance, "ShortMemorySubmodel byteDistance");
    check.within(pairDistance, 0, 511, "ShortMemorySubmodel pairDistance");
}

void ShortMemorySubmodel::mixTables(NeuralMixer& mixer, int bit) {
    const CodingState& s = history.state;
    tables.mix(mixer, bit, s.partialByte, s.bitPosition, s.recent[1]);
}

void ShortMemorySubmodel::setContexts() {
    const CodingState& s = history.state;
    const int32_t p = s.byteCount;
    const uint32_t b1 = static_cast<uint32_t>(s.recent[1]);
    const uint32_t q = (static_cast<uint32_t>(s.recent[2]) << 8) | b1;
    const uint32_t last4 = s.last4;

    byteDistance = std::min(p - lastSeen[b1], maxByteDistance);
    pairDistance = distanceClass(static_cast<uint32_t>(p) - static_cast<uint32_t>(pairLastSeen[q]));
    const uint32_t distance = static_cast<uint32_t>(byteDistance);
    const uint32_t pairClass = static_cast<uint32_t>(pairDistance);

    // The same value in two tables, or under another shift, is a different context.
    uint32_t* x = contexts;
    *x++ = (distance / 4) | (b1 << 8);  // distanceTable
    *x++ = (pairClass >> 2) | (q << 9);
    *x++ = q;  // pairTable
    *x++ = (q & 0xF0FF) << 8;
    *x++ = b1 << 16;
    *x++ = (s.nibbleHistory & 0xFFFF) << 3;
    *x++ = 0x2000 | (static_cast<uint32_t>(p) & 3);
    *x++ = q & 0xF0FF;  // maskedPairTable
    *x++ = b1 << 8;
    *x++ = q << 16;
    *x++ = b1;  // classTable
    *x++ = q << 8;
    *x++ = s.classHistoryMarked & 0x3FFFF;
    *x++ = (last4 & 0xFFFFFF) << 3;
    *x++ = q << 3;  // threeByteTable
    *x++ = b1 << 19;
    *x++ = last4 & 0xFFFFFF;

    tables.setContexts(contexts, contextCount);

    pairLastSeen[q] = p;
    lastSeen[b1] = p;
}

}  // namespace lumox
