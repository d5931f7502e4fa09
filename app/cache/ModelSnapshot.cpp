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
#include <cstring>
#include <optional>
#include <vector>

#include "app/cache/ModelBuildIdentity.h"
#include "app/cache/SnapshotFrames.h"
#include "app/cache/SnapshotState.h"
#include "app/cache/WorkerPool.h"
#include "app/files/DescriptorIo.h"
#include "model/LevelTable.h"
#include "model/ModelVersion.h"

namespace lumox {

namespace {

constexpr char snapshotMagic[8] = {'L', 'M', 'X', 'S', 'N', 'A', 'P', '\x1a'};
constexpr uint32_t snapshotFormat = 1;

// The fields are a few kilobytes; anything claiming more is not a snapshot of this model.
constexpr uint64_t maxFieldBytes = uint64_t{1} << 20;
// zstd's fastest level: the frames are written once per level and read by every run.
constexpr int zstdLevel = 1;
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

bool hasSnapshotMagic(int fd) {
    char magic[sizeof snapshotMagic];
    return readAllAt(fd, magic, sizeof magic, 0) &&
           std::memcmp(magic, snapshotMagic, sizeof magic) == 0;
}

bool writeModelSnapshot(int fd, const SnapshotKey& key, ModelContext& model) {
    const StateLayout layout = stateLayout(model);
    SavedState save = saveState(model);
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
    h.layoutDigest = layout.digest;
    h.fieldBytes = save.fields.size();
    h.tableBytes = stream.size();
    h.frameBytes = frameRawBytes;
    h.frameCount = frameCount;
    h.storage = storage;

    std::vector<uint8_t> head;
    appendBytes(head, &h, sizeof h);
    uint64_t offset =
        sizeof h + frameCount * sizeof(FrameEntry) + save.fields.size() + sizeof(uint64_t);
    for (uint64_t frame = 0; frame < frameCount; ++frame) {
        const uint64_t size =
            raw ? stream.frameEnd(frame) - stream.frameBegin(frame) : frames[frame].size();
        const FrameEntry entry{offset, size, digests[frame]};
        appendBytes(head, &entry, sizeof entry);
        offset += size;
    }
    appendBytes(head, save.fields.data(), save.fields.size());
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

    const StateLayout layout = stateLayout(model);
    if (layout.digest != h.layoutDigest || layout.fieldBytes != h.fieldBytes ||
        layout.tableBytes != h.tableBytes) {
        return SnapshotRead::otherKey;
    }
    std::vector<FrameEntry> entries;
    std::vector<uint8_t> fields;
    const SnapshotRead head = readHead(fd, h, entries, fields);
    if (head != SnapshotRead::loaded) return head;

    const TableStream stream(loadState(model, fields));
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
