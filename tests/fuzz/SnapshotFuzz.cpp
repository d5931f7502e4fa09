// Crafted model snapshots through the checked load: the fuzzed bytes rewrite fields and table
// entries of a model's saved state (as someone who can write the cache could, with every digest
// right), the state is loaded and checked as a snapshot is (loadFields, then the model's
// checkState with its tables' bounds), and a state the check accepts codes a few bytes, which
// under the sanitizers must not fault. The model's tables are kept as private mappings of a
// copy of themselves (TableCopy), so that after the coding they are what they were at once:
// the pages it wrote are dropped and come back from the copy.
//
// A table is scanned again only where it can have changed: whole when its bound differs from the
// unchanged model's (a bound that depends on a rewritten field), else the entries the input wrote
// into. Every other entry keeps the bound it kept in the unchanged model, so the verdict is
// checkModelState's, at a fraction of the cost.
//
// Input: one byte choosing the level (odd: 4, with the text submodels; even: 1), then up to 16
// patches of 7 + n bytes: a byte whose low four bits are n - 1 and whose bit 4 chooses a table
// instead of a field block, a 16-bit block or table number, a 32-bit byte offset in it (both
// taken modulo what there is), and the n bytes written there. What is left after the last whole
// patch is the bytes coded (at most 3: the bits of a byte and the steps between bytes).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/cache/SnapshotState.h"
#include "model/BitPredictor.h"
#include "model/ModelContext.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace {

using namespace lumox;

constexpr std::size_t maxInput = 4096;
constexpr int maxPatches = 16;
constexpr std::size_t patchHead = 7;
constexpr std::size_t maxCodedBytes = 3;

// Where each field block and each table of a walk lies.
class BlockMap : public StateVisitor {
public:
    void fields(void*, std::size_t bytes) override {
        fieldStarts.push_back(fieldBytes);
        fieldBytes += bytes;
    }
    void table(void* data, std::size_t bytes) override {
        if (bytes > 0) tables.push_back({static_cast<uint8_t*>(data), bytes});
    }

    struct Table {
        uint8_t* data;
        std::size_t bytes;
    };
    std::vector<std::size_t> fieldStarts;
    std::size_t fieldBytes = 0;
    std::vector<Table> tables;
};

// The tables of a model made restorable: the whole pages inside each large table are replaced by
// a private mapping of a file holding their bytes, so that restore() can drop whatever was
// written there since (the next reads find the file's bytes again); the rest (the ends of a
// table around its whole pages, and small tables) is copied back.
class TableCopy {
public:
    explicit TableCopy(const std::vector<BlockMap::Table>& tables) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        for (const BlockMap::Table& t : tables) {
            const auto begin = reinterpret_cast<std::uintptr_t>(t.data);
            const std::uintptr_t end = begin + t.bytes;
            const std::uintptr_t first = (begin + page - 1) / page * page;
            const std::uintptr_t last = end / page * page;
            if (last <= first || last - first < 16 * page) {
                saved.push_back({t.data, std::vector<uint8_t>(t.data, t.data + t.bytes)});
                continue;
            }
            auto* inner = reinterpret_cast<uint8_t*>(first);
            const std::size_t bytes = last - first;
            const int fd = memfd_create("lumox-snapshot-fuzz", MFD_CLOEXEC);
            if (fd < 0 || write(fd, inner, bytes) != static_cast<ssize_t>(bytes) ||
                mmap(inner, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) != inner)
                std::abort();
            close(fd);
            mapped.push_back({inner, bytes});
            saved.push_back({t.data, std::vector<uint8_t>(t.data, inner)});
            saved.push_back({inner + bytes, std::vector<uint8_t>(inner + bytes, t.data + t.bytes)});
        }
    }
    void restore() const {
        for (const Mapped& m : mapped)
            if (madvise(m.begin, m.bytes, MADV_DONTNEED) != 0) std::abort();
        for (const Saved& s : saved) std::memcpy(s.at, s.bytes.data(), s.bytes.size());
    }

private:
    struct Mapped {
        uint8_t* begin;
        std::size_t bytes;
    };
    struct Saved {
        uint8_t* at;
        std::vector<uint8_t> bytes;
    };
    std::vector<Mapped> mapped;
    std::vector<Saved> saved;
};

void feed(ModelContext& model, const uint8_t* bytes, std::size_t n) {
    BitPredictor predictor(model);
    for (std::size_t k = 0; k < n; ++k) {
        for (int i = 7; i >= 0; --i) predictor.update((bytes[k] >> i) & 1);
    }
}

// One level's model, as coding a short text leaves it, which every input starts from, and its
// fields as a snapshot holds them.
struct LevelModel {
    explicit LevelModel(int level) {
        model.createHistory(level);
        const std::string text =
            "The model learns from every byte. It sees words, lines and numbers: 12, 345.\n"
            "\tA second line, with CAPITALS and punctuation (brackets); then bytes \x01\x7f\xfe.\n";
        for (int i = 0; i < 8; ++i)
            feed(model, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        fields = savedFields(model);
        model.visitState(blocks);
        StateCheck check;
        model.checkState(check);
        if (!check.passed() || checkModelState(model) != nullptr) std::abort();
        tables = check.tableChecks();
        copy = std::make_unique<TableCopy>(blocks.tables);
    }

    ModelContext model;
    std::vector<uint8_t> fields;
    BlockMap blocks;
    std::unique_ptr<TableCopy> copy;
    std::vector<StateCheck::TableCheck> tables;  // as the unchanged model checks them
};

LevelModel& modelOf(int level) {
    // Made once per process and kept: building and filling a level-4 model costs more than many
    // inputs.
    static std::unique_ptr<LevelModel> levels[2];
    std::unique_ptr<LevelModel>& slot = levels[level == 4 ? 1 : 0];
    if (!slot) slot = std::make_unique<LevelModel>(level);
    return *slot;
}

uint32_t readLittle(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct TablePatch {
    uint8_t* at;
    std::vector<uint8_t> before;
};

// The check of the state loaded into m.model, with the tables scanned where they can have
// changed since m.tables (see above).
bool accepted(const LevelModel& m, const std::vector<TablePatch>& patches) {
    StateCheck check;
    m.model.checkState(check);
    if (!check.passed()) return false;
    const std::vector<StateCheck::TableCheck>& now = check.tableChecks();
    if (now.size() != m.tables.size()) std::abort();
    for (std::size_t i = 0; i < now.size(); ++i) {
        const StateCheck::TableCheck& t = now[i];
        if (!(t.bound == m.tables[i].bound)) {
            if (!t.keeps(0, t.count)) return false;
            continue;
        }
        const auto first = reinterpret_cast<std::uintptr_t>(t.first);
        const std::uintptr_t end = first + t.count * t.bound.stride;
        for (const TablePatch& p : patches) {
            const auto from = reinterpret_cast<std::uintptr_t>(p.at);
            const std::uintptr_t to = from + p.before.size();
            if (to <= first || from >= end) continue;
            const std::size_t begin = (std::max(from, first) - first) / t.bound.stride;
            const std::size_t last = (std::min(to, end) - 1 - first) / t.bound.stride;
            if (!t.keeps(begin, last + 1)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1 || size > maxInput) return 0;
    LevelModel& m = modelOf((data[0] & 1) ? 4 : 1);
    std::vector<uint8_t> fields = m.fields;
    std::vector<TablePatch> tablePatches;
    std::size_t at = 1;
    for (int p = 0; p < maxPatches && size - at >= patchHead; ++p) {
        const std::size_t n = (data[at] & 15) + 1;
        if (size - at < patchHead + n) break;
        const bool onTable = (data[at] & 16) != 0;
        const uint32_t which = readLittle(data + at + 1, 2);
        const uint32_t offset = readLittle(data + at + 3, 4);
        const uint8_t* bytes = data + at + patchHead;
        at += patchHead + n;
        if (onTable) {
            const BlockMap::Table& t = m.blocks.tables[which % m.blocks.tables.size()];
            const std::size_t from = offset % t.bytes;
            const std::size_t count = std::min(n, t.bytes - from);
            const uint8_t* old = t.data + from;
            tablePatches.push_back({t.data + from, std::vector<uint8_t>(old, old + count)});
            std::memcpy(t.data + from, bytes, count);
        } else {
            const std::size_t block = which % m.blocks.fieldStarts.size();
            const std::size_t begin = m.blocks.fieldStarts[block];
            const std::size_t end = block + 1 < m.blocks.fieldStarts.size()
                                        ? m.blocks.fieldStarts[block + 1]
                                        : m.blocks.fieldBytes;
            const std::size_t from = begin + offset % (end - begin);
            std::memcpy(fields.data() + from, bytes, std::min(n, end - from));
        }
    }
    // Afterwards the fields and the entries written are put back: nothing else is touched here.
    const auto putBack = [&] {
        for (auto p = tablePatches.rbegin(); p != tablePatches.rend(); ++p)
            std::memcpy(p->at, p->before.data(), p->before.size());
        if (!loadFields(m.model, m.fields)) std::abort();
    };
    if (!loadFields(m.model, fields)) std::abort();
    if (!accepted(m, tablePatches)) {
        putBack();
        return 0;
    }
    // Accepted: the state is one the model may run from, so coding from it must not fault.
    static const uint8_t fallback[] = {0x80, '\n'};
    const bool own = size > at;
    feed(m.model, own ? data + at : fallback,
         own ? std::min(size - at, maxCodedBytes) : sizeof fallback);
    m.copy->restore();
    if (!loadFields(m.model, m.fields)) std::abort();
    return 0;
}
