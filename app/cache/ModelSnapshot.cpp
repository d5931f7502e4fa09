// The snapshot file: a checked header with the model's small fields, then its tables in
// independent frames (SnapshotFrames.h) that worker threads write and read side by side. What
// is read back is used only once every value in it keeps its bound (StateCheck).
//
// Layout (integers as the host stores them; the build identity keeps other builds' files out):
//   header        SnapshotHeader
//   frame table   frameCount FrameEntry records: offset in the file, size, XXH3-64 of the bytes
//   fields        fieldBytes bytes: every field of the walk, in walk order
//   head digest   XXH3-64 of everything above
//   frames        the tables in walk order as one stream, cut every frameRawBytes bytes, each
//                 piece stored as it is or compressed as one zstd frame
#include "app/cache/ModelSnapshot.h"

#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "app/cache/ModelBuildIdentity.h"
#include "app/cache/SnapshotFrames.h"
#include "app/cache/WorkerPool.h"
#include "app/files/DescriptorIo.h"
#include "model/LevelTable.h"
#include "model/ModelVersion.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

namespace {

constexpr char snapshotMagic[8] = {'L', 'M', 'X', 'S', 'N', 'A', 'P', '\x1a'};
constexpr uint32_t snapshotFormat = 1;

// The fields are a few kilobytes; anything claiming more is not a snapshot of this model.
constexpr uint64_t maxFieldBytes = uint64_t{1} << 20;
// zstd's fastest level: the frames are written once per level and read by every run.
constexpr int zstdLevel = 1;
// The tables' entries are checked in pieces of this many, spread over the workers when there
// are more than a few pieces (from level 5 up): below, starting threads costs more than they
// save.
constexpr std::size_t checkedEntriesPerTask = std::size_t{1} << 20;
constexpr std::size_t checkedEntriesOnOneThread = std::size_t{1} << 22;

// How the tables are stored: raw frames are read straight into the tables; zstd frames take a
// fraction of the space but cost decompression (LevelSizes::savedTablesRaw chooses).
enum class Storage : uint64_t { raw = 0, zstd = 1 };

struct SnapshotHeader {
    char magic[8];
    uint32_t format;
    int32_t level;
    uint64_t dictionaryDigest;
    uint64_t buildIdentity;
    uint64_t layoutDigest;  // of the walk's sequence of kinds and sizes
    uint64_t fieldBytes;
    uint64_t tableBytes;
    uint64_t frameBytes;  // frameRawBytes of the writer
    uint64_t frameCount;
    Storage storage;
};

// The shape of a model's state: the kind and size of every block in walk order. A loader
// compares it before it writes a byte, so that a snapshot of a differently built model of the
// same key can never be taken for this one.
class LayoutWalk : public StateVisitor {
public:
    void fields(void*, std::size_t bytes) override {
        shape.push_back(bytes * 2);
        fieldBytes += bytes;
    }
    void table(void*, std::size_t bytes) override {
        shape.push_back(bytes * 2 + 1);
        tableBytes += bytes;
    }
    uint64_t digest() const { return XXH3_64bits(shape.data(), shape.size() * sizeof shape[0]); }

    uint64_t fieldBytes = 0;
    uint64_t tableBytes = 0;

private:
    std::vector<uint64_t> shape;
};

// Saving: the fields are copied out at once (they may be temporaries); the tables are noted.
class SaveWalk : public StateVisitor {
public:
    void fields(void* data, std::size_t bytes) override {
        const auto* p = static_cast<const uint8_t*>(data);
        fieldBytes.insert(fieldBytes.end(), p, p + bytes);
    }
    void table(void* data, std::size_t bytes) override {
        if (bytes > 0) tables.push_back({static_cast<uint8_t*>(data), bytes});
    }

    std::vector<uint8_t> fieldBytes;
    std::vector<Span> tables;
};

// Loading: the fields are overwritten from the saved ones; the tables are noted to be filled.
class LoadWalk : public StateVisitor {
public:
    LoadWalk(const uint8_t* saved, std::size_t bytes) : source(saved), end(bytes) {}
    void fields(void* data, std::size_t bytes) override {
        // The layout has been compared already, so the sizes agree.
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

void appendBytes(std::vector<uint8_t>& out, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + bytes);
}

bool keyMatches(const SnapshotHeader& h, const SnapshotKey& key) {
    return std::memcmp(h.magic, snapshotMagic, sizeof snapshotMagic) == 0 &&
           h.format == snapshotFormat && h.level == key.level &&
           h.dictionaryDigest == key.dictionaryDigest && h.buildIdentity == key.buildIdentity;
}

Storage storageFor(int level) {
    return levelSizes(std::clamp(level, 0, 9)).savedTablesRaw ? Storage::raw : Storage::zstd;
}

// Reads and checks everything before the frames; fills `entries` and `fields`.
SnapshotRead readHead(int fd, const SnapshotHeader& h, std::vector<FrameEntry>& entries,
                      std::vector<uint8_t>& fields) {
    const std::size_t entryBytes = static_cast<std::size_t>(h.frameCount) * sizeof(FrameEntry);
    std::vector<uint8_t> head(sizeof h + entryBytes + h.fieldBytes + sizeof(uint64_t));
    if (!readAllAt(fd, head.data(), head.size(), 0)) return SnapshotRead::unreadable;
    const std::size_t digested = head.size() - sizeof(uint64_t);
    uint64_t digest;
    std::memcpy(&digest, head.data() + digested, sizeof digest);
    if (XXH3_64bits(head.data(), digested) != digest) return SnapshotRead::damaged;
    entries.resize(static_cast<std::size_t>(h.frameCount));
    std::memcpy(entries.data(), head.data() + sizeof h, entryBytes);
    fields.assign(head.begin() + static_cast<std::ptrdiff_t>(sizeof h + entryBytes),
                  head.begin() + static_cast<std::ptrdiff_t>(digested));
    // The frames follow one another to the end of the file.
    uint64_t at = head.size();
    for (const FrameEntry& e : entries) {
        if (e.offset != at) return SnapshotRead::damaged;
        at += e.size;
    }
    const off_t fileSize = lseek(fd, 0, SEEK_END);
    if (fileSize < 0 || static_cast<uint64_t>(fileSize) < at) return SnapshotRead::unreadable;
    if (static_cast<uint64_t>(fileSize) != at) return SnapshotRead::damaged;
    return SnapshotRead::loaded;
}

}  // namespace

uint64_t modelBuildIdentity() {
    return XXH3_64bits_withSeed(&modelSourceDigest, sizeof modelSourceDigest, modelVersion);
}

std::vector<uint8_t> savedFields(ModelContext& model) {
    SaveWalk save;
    model.visitState(save);
    return std::move(save.fieldBytes);
}

bool loadFields(ModelContext& model, const std::vector<uint8_t>& fields) {
    LayoutWalk layout;
    model.visitState(layout);
    if (layout.fieldBytes != fields.size()) return false;
    LoadWalk load(fields.data(), fields.size());
    model.visitState(load);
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

bool hasSnapshotMagic(int fd) {
    char magic[sizeof snapshotMagic];
    return readAllAt(fd, magic, sizeof magic, 0) &&
           std::memcmp(magic, snapshotMagic, sizeof magic) == 0;
}

bool writeModelSnapshot(int fd, const SnapshotKey& key, ModelContext& model) {
    LayoutWalk layout;
    model.visitState(layout);
    SaveWalk save;
    model.visitState(save);
    const TableStream stream(std::move(save.tables));
    const uint64_t frameCount = frameCountFor(stream.size());

    // Compressed frames are made in memory; raw ones are only digested here and written from
    // the tables.
    const Storage storage = storageFor(key.level);
    const bool raw = storage == Storage::raw;
    std::vector<std::vector<char>> frames(static_cast<std::size_t>(frameCount));
    std::vector<uint64_t> digests(static_cast<std::size_t>(frameCount));
    const bool made = runTasks(
        frameCount,
        [raw] {
            std::optional<FrameCompressor> compressor;
            if (!raw) compressor.emplace(zstdLevel);
            return compressor;
        },
        [&](std::optional<FrameCompressor>& compressor, uint64_t frame) {
            if (raw) return digestRawFrame(stream, frame, digests[frame]);
            if (!compressor->compress(stream, frame, frames[frame])) return false;
            digests[frame] = XXH3_64bits(frames[frame].data(), frames[frame].size());
            return true;
        });
    if (!made) return false;

    SnapshotHeader h{};
    std::memcpy(h.magic, snapshotMagic, sizeof snapshotMagic);
    h.format = snapshotFormat;
    h.level = key.level;
    h.dictionaryDigest = key.dictionaryDigest;
    h.buildIdentity = key.buildIdentity;
    h.layoutDigest = layout.digest();
    h.fieldBytes = save.fieldBytes.size();
    h.tableBytes = stream.size();
    h.frameBytes = frameRawBytes;
    h.frameCount = frameCount;
    h.storage = storage;

    std::vector<uint8_t> head;
    appendBytes(head, &h, sizeof h);
    uint64_t offset =
        sizeof h + frameCount * sizeof(FrameEntry) + save.fieldBytes.size() + sizeof(uint64_t);
    for (uint64_t frame = 0; frame < frameCount; ++frame) {
        const uint64_t size =
            raw ? stream.frameEnd(frame) - stream.frameBegin(frame) : frames[frame].size();
        const FrameEntry entry{offset, size, digests[frame]};
        appendBytes(head, &entry, sizeof entry);
        offset += size;
    }
    appendBytes(head, save.fieldBytes.data(), save.fieldBytes.size());
    const uint64_t digest = XXH3_64bits(head.data(), head.size());
    appendBytes(head, &digest, sizeof digest);

    if (!writeFully(fd, head.data(), head.size())) return false;
    if (raw) return writeRawFrames(fd, stream);
    for (const std::vector<char>& frame : frames) {
        if (!writeFully(fd, frame.data(), frame.size())) return false;
    }
    return true;
}

SnapshotRead readModelSnapshot(int fd, const SnapshotKey& key, ModelContext& model) {
    SnapshotHeader h;
    if (!readAllAt(fd, &h, sizeof h, 0)) return SnapshotRead::unreadable;
    if (!keyMatches(h, key)) return SnapshotRead::otherKey;
    if (h.frameBytes != frameRawBytes || h.fieldBytes > maxFieldBytes ||
        h.frameCount != frameCountFor(h.tableBytes) ||
        (h.storage != Storage::raw && h.storage != Storage::zstd)) {
        return SnapshotRead::damaged;
    }

    LayoutWalk layout;
    model.visitState(layout);
    if (layout.digest() != h.layoutDigest || layout.fieldBytes != h.fieldBytes ||
        layout.tableBytes != h.tableBytes) {
        return SnapshotRead::otherKey;
    }
    std::vector<FrameEntry> entries;
    std::vector<uint8_t> fields;
    const SnapshotRead head = readHead(fd, h, entries, fields);
    if (head != SnapshotRead::loaded) return head;

    LoadWalk load(fields.data(), fields.size());
    model.visitState(load);
    const TableStream stream(std::move(load.tables));
    const bool read = runTasks(
        h.frameCount,
        [&h] {
            std::optional<FrameDecompressor> decompressor;
            if (h.storage == Storage::zstd) decompressor.emplace();
            return decompressor;
        },
        [&](std::optional<FrameDecompressor>& decompressor, uint64_t frame) {
            return decompressor ? decompressor->decompress(fd, entries[frame], stream, frame)
                                : readRawFrame(fd, entries[frame], stream, frame);
        });
    if (!read) return SnapshotRead::damaged;
    return checkModelState(model) == nullptr ? SnapshotRead::loaded : SnapshotRead::outOfRange;
}

}  // namespace lumox
