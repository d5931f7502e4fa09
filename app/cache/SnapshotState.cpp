// The walks a snapshot makes over a model's state, and the check of what a load left.
#include "app/cache/SnapshotState.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/cache/WorkerPool.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

namespace {

// The tables' entries are checked in pieces of this many, spread over the workers when there
// are more than a few pieces (from level 5 up): below, starting threads costs more than they
// save.
constexpr std::size_t checkedEntriesPerTask = std::size_t{1} << 20;
constexpr std::size_t checkedEntriesOnOneThread = std::size_t{1} << 22;

class LayoutWalk : public StateVisitor {
public:
    void fields(void*, std::size_t bytes) override {
        shape.push_back(bytes * 2);
        layout.fieldBytes += bytes;
    }
    void table(void*, std::size_t bytes) override {
        shape.push_back(bytes * 2 + 1);
        layout.tableBytes += bytes;
    }
    StateLayout result() {
        layout.digest = XXH3_64bits(shape.data(), shape.size() * sizeof shape[0]);
        return layout;
    }

private:
    std::vector<uint64_t> shape;
    StateLayout layout;
};

// Saving: the fields are copied out at once (they may be temporaries); the tables are noted.
class SaveWalk : public StateVisitor {
public:
    void fields(void* data, std::size_t bytes) override {
        const auto* p = static_cast<const uint8_t*>(data);
        state.fields.insert(state.fields.end(), p, p + bytes);
    }
    void table(void* data, std::size_t bytes) override {
        if (bytes > 0) state.tables.push_back({static_cast<uint8_t*>(data), bytes});
    }

    SavedState state;
};

// Loading: the fields are overwritten from the saved ones; the tables are noted to be filled.
class LoadWalk : public StateVisitor {
public:
    LoadWalk(const uint8_t* saved, std::size_t bytes) : source(saved), end(bytes) {}
    void fields(void* data, std::size_t bytes) override {
        if (bytes > end - used) return;
        std::memcpy(data, source + used, bytes);
        used += bytes;
    }
    void table(void* data, std::size_t bytes) override {
        if (bytes > 0) tables.push_back({static_cast<uint8_t*>(data), bytes});
    }

    std::vector<Span> tables;

private:
    const uint8_t* source;
    std::size_t end;
    std::size_t used = 0;
};

}  // namespace

StateLayout stateLayout(ModelContext& model) {
    LayoutWalk layout;
    model.visitState(layout);
    return layout.result();
}

SavedState saveState(ModelContext& model) {
    SaveWalk save;
    model.visitState(save);
    return std::move(save.state);
}

std::vector<Span> loadState(ModelContext& model, const std::vector<uint8_t>& fields) {
    LoadWalk load(fields.data(), fields.size());
    model.visitState(load);
    return std::move(load.tables);
}

std::vector<uint8_t> savedFields(ModelContext& model) { return saveState(model).fields; }

bool loadFields(ModelContext& model, const std::vector<uint8_t>& fields) {
    if (stateLayout(model).fieldBytes != fields.size()) return false;
    loadState(model, fields);
    return true;
}

const char* checkModelState(const ModelContext& model) {
    StateCheck check;
    model.checkState(check);
    if (!check.passed()) return check.failure();
    // Every table in pieces, the pieces on the workers.
    struct Piece {
        const StateCheck::TableCheck* table;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Piece> pieces;
    std::size_t entries = 0;
    for (const StateCheck::TableCheck& t : check.tableChecks()) {
        entries += t.count;
        for (std::size_t begin = 0; begin < t.count; begin += checkedEntriesPerTask)
            pieces.push_back({&t, begin, std::min(t.count, begin + checkedEntriesPerTask)});
    }
    if (entries <= checkedEntriesOnOneThread) {
        check.checkTables();
        return check.failure();
    }
    std::atomic<const char*> failed{nullptr};
    runTasks(
        pieces.size(), [] { return 0; },
        [&](int, uint64_t i) {
            const Piece& p = pieces[i];
            if (p.table->keeps(p.begin, p.end)) return true;
            const char* none = nullptr;
            failed.compare_exchange_strong(none, p.table->what);
            return false;
        });
    return failed.load();
}

}  // namespace lumox
