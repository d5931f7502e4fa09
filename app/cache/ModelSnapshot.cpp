// The snapshot file: a checked header with the model's small fields, then its tables in
// independent zstd frames that worker threads compress and decompress side by side.
//
// Layout (integers as the host stores them; the build identity keeps other builds' files out):
//   header        SnapshotHeader
//   frame table   frameCount FrameEntry records: offset in the file, size, XXH3-64 of the bytes
//   fields        fieldBytes bytes: every field of the walk, in walk order
//   head digest   XXH3-64 of everything above
//   frames        the tables in walk order as one stream, cut every frameRawBytes bytes, each
//                 piece compressed as one zstd frame
#include "app/cache/ModelSnapshot.h"

#include <unistd.h>
#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cache/ModelBuildIdentity.h"
#include "model/ModelVersion.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

namespace {

constexpr char snapshotMagic[8] = {'L', 'M', 'X', 'S', 'N', 'A', 'P', '\x1a'};
constexpr uint32_t snapshotFormat = 1;

// The tables are cut into frames of 8 MiB: enough frames for every worker even at level 1
// (36 MB of tables), and small enough that the last frame leaves no worker long alone.
constexpr uint64_t frameRawBytes = uint64_t{8} << 20;
// Loading is bound by page faults and decompression, both of which scale with threads; past 8
// threads a level-8 load gained nothing more.
constexpr unsigned maxWorkers = 8;
// The fields are a few kilobytes; anything claiming more is not a snapshot of this model.
constexpr uint64_t maxFieldBytes = uint64_t{1} << 20;

// How the tables are stored, by level: raw frames are read straight into the tables; zstd
// frames take a fraction of the space but cost decompression.
enum class Storage : uint64_t { raw = 0, zstd = 1 };
struct LevelStorage {
    Storage storage;
    int zstdLevel;
};
constexpr LevelStorage storageByLevel[10] = {
    {Storage::zstd, 1}, {Storage::zstd, 1}, {Storage::zstd, 1}, {Storage::zstd, 1},
    {Storage::raw, 0},  {Storage::zstd, 1}, {Storage::zstd, 1}, {Storage::zstd, 1},
    {Storage::zstd, 1}, {Storage::zstd, 1},
};
// Raw frames are read and digested in pieces of this size, so that the digest finds them in
// the cache.
constexpr std::size_t rawReadBytes = std::size_t{1} << 20;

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

struct FrameEntry {
    uint64_t offset;
    uint64_t size;
    uint64_t digest;
};

uint64_t frameCountFor(uint64_t tableBytes) {
    return (tableBytes + frameRawBytes - 1) / frameRawBytes;
}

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

struct Span {
    uint8_t* data;
    std::size_t bytes;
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

// The tables seen as one stream of bytes in walk order.
class TableStream {
public:
    explicit TableStream(std::vector<Span> spans) : parts(std::move(spans)) {
        uint64_t start = 0;
        for (const Span& s : parts) {
            starts.push_back(start);
            start += s.bytes;
        }
        total = start;
    }
    uint64_t size() const { return total; }

    // Calls f(data, bytes) for the pieces of the tables that make up [begin, end) of the stream.
    template <typename F>
    void forEachPiece(uint64_t begin, uint64_t end, F&& f) const {
        auto i = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) -
                                          starts.begin() - 1);
        for (uint64_t at = begin; at < end; ++i) {
            const uint64_t offset = at - starts[i];
            const uint64_t n = std::min<uint64_t>(parts[i].bytes - offset, end - at);
            if (!f(parts[i].data + offset, static_cast<std::size_t>(n))) return;
            at += n;
        }
    }
    uint64_t frameBegin(uint64_t frame) const { return frame * frameRawBytes; }
    uint64_t frameEnd(uint64_t frame) const { return std::min(total, (frame + 1) * frameRawBytes); }

private:
    std::vector<Span> parts;
    std::vector<uint64_t> starts;
    uint64_t total = 0;
};

// Runs `body` on up to maxWorkers threads, this one included, and waits for all of them. A
// thread that cannot be started leaves its share to the others.
void runOnWorkers(uint64_t tasks, const std::function<void()>& body) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto count = static_cast<unsigned>(std::min<uint64_t>({tasks, hardware, maxWorkers}));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; ++i) {
        try {
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            break;
        }
    }
    body();
    for (std::thread& t : threads) t.join();
}

// Takes frame numbers 0..count-1 off a shared counter for the workers; once one fails, the
// others stop taking more.
class FrameQueue {
public:
    explicit FrameQueue(uint64_t frames) : count(frames) {}
    bool take(uint64_t& frame) {
        if (failed.load(std::memory_order_relaxed)) return false;
        frame = next.fetch_add(1, std::memory_order_relaxed);
        return frame < count;
    }
    void fail() { failed.store(true, std::memory_order_relaxed); }
    bool anyFailed() const { return failed.load(); }

private:
    uint64_t count;
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
};

struct CompressionContextFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DecompressionContextFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// One worker's compressor: a zstd context and an output buffer large enough for any frame.
class FrameCompressor {
public:
    explicit FrameCompressor(int level)
        : context(ZSTD_createCCtx()),
          capacity(ZSTD_compressBound(frameRawBytes)),
          buffer(std::make_unique_for_overwrite<char[]>(capacity)) {
        if (context) ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    }

    bool compress(const TableStream& stream, uint64_t frame, std::vector<char>& out) {
        if (!context) return false;
        ZSTD_CCtx* c = context.get();
        ZSTD_CCtx_reset(c, ZSTD_reset_session_only);
        const uint64_t begin = stream.frameBegin(frame);
        const uint64_t end = stream.frameEnd(frame);
        ZSTD_CCtx_setPledgedSrcSize(c, end - begin);
        ZSTD_outBuffer output{buffer.get(), capacity, 0};
        bool ok = true;
        stream.forEachPiece(begin, end, [&](uint8_t* data, std::size_t bytes) {
            ZSTD_inBuffer input{data, bytes, 0};
            while (ok && input.pos < input.size) {
                ok = !ZSTD_isError(ZSTD_compressStream2(c, &output, &input, ZSTD_e_continue));
            }
            return ok;
        });
        for (std::size_t left = 1; ok && left != 0;) {
            ZSTD_inBuffer none{nullptr, 0, 0};
            left = ZSTD_compressStream2(c, &output, &none, ZSTD_e_end);
            ok = !ZSTD_isError(left);
        }
        if (ok) out.assign(buffer.get(), buffer.get() + output.pos);
        return ok;
    }

private:
    std::unique_ptr<ZSTD_CCtx, CompressionContextFree> context;
    std::size_t capacity;
    std::unique_ptr<char[]> buffer;
};

bool readAt(int fd, void* data, std::size_t bytes, uint64_t offset) {
    auto* p = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t n = pread(fd, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// One worker's decompressor: reads a frame, checks its digest and decodes it into the tables.
class FrameDecompressor {
public:
    FrameDecompressor() : context(ZSTD_createDCtx()) {}

    bool decompress(int fd, const FrameEntry& entry, const TableStream& stream, uint64_t frame) {
        if (!context || entry.size > ZSTD_compressBound(frameRawBytes)) return false;
        if (entry.size > capacity) {
            buffer = std::make_unique_for_overwrite<char[]>(entry.size);
            capacity = entry.size;
        }
        if (!readAt(fd, buffer.get(), entry.size, entry.offset)) return false;
        if (XXH3_64bits(buffer.get(), entry.size) != entry.digest) return false;
        ZSTD_DCtx* d = context.get();
        ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
        ZSTD_inBuffer input{buffer.get(), entry.size, 0};
        bool ok = true;
        std::size_t left = 1;
        stream.forEachPiece(stream.frameBegin(frame), stream.frameEnd(frame),
                            [&](uint8_t* data, std::size_t bytes) {
                                ZSTD_outBuffer output{data, bytes, 0};
                                while (ok && output.pos < output.size) {
                                    const std::size_t before = output.pos + input.pos;
                                    left = ZSTD_decompressStream(d, &output, &input);
                                    ok = !ZSTD_isError(left) && output.pos + input.pos != before;
                                }
                                return ok;
                            });
        // The frame must end exactly where the tables do.
        if (ok && left != 0) {
            ZSTD_outBuffer none{nullptr, 0, 0};
            left = ZSTD_decompressStream(d, &none, &input);
        }
        return ok && left == 0 && input.pos == input.size;
    }

private:
    std::unique_ptr<ZSTD_DCtx, DecompressionContextFree> context;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
};

struct HashStateFree {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

// The digest of one frame of the tables as they are in memory.
bool digestRawFrame(const TableStream& stream, uint64_t frame, uint64_t& digest) {
    std::unique_ptr<XXH3_state_t, HashStateFree> state(XXH3_createState());
    if (!state) return false;
    XXH3_64bits_reset(state.get());
    stream.forEachPiece(stream.frameBegin(frame), stream.frameEnd(frame),
                        [&](uint8_t* data, std::size_t bytes) {
                            XXH3_64bits_update(state.get(), data, bytes);
                            return true;
                        });
    digest = XXH3_64bits_digest(state.get());
    return true;
}

// Reads one raw frame straight into the tables, digesting each piece while it is in cache.
bool readRawFrame(int fd, const FrameEntry& entry, const TableStream& stream, uint64_t frame) {
    const uint64_t begin = stream.frameBegin(frame);
    const uint64_t end = stream.frameEnd(frame);
    std::unique_ptr<XXH3_state_t, HashStateFree> state(XXH3_createState());
    if (!state || entry.size != end - begin) return false;
    XXH3_64bits_reset(state.get());
    uint64_t offset = entry.offset;
    bool ok = true;
    stream.forEachPiece(begin, end, [&](uint8_t* data, std::size_t bytes) {
        for (std::size_t done = 0; ok && done < bytes;) {
            const std::size_t n = std::min(rawReadBytes, bytes - done);
            ok = readAt(fd, data + done, n, offset);
            XXH3_64bits_update(state.get(), data + done, n);
            offset += n;
            done += n;
        }
        return ok;
    });
    return ok && XXH3_64bits_digest(state.get()) == entry.digest;
}

void appendBytes(std::vector<uint8_t>& out, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + bytes);
}

bool keyMatches(const SnapshotHeader& h, const SnapshotKey& key) {
    return std::memcmp(h.magic, snapshotMagic, sizeof snapshotMagic) == 0 &&
           h.format == snapshotFormat && h.level == key.level &&
           h.dictionaryDigest == key.dictionaryDigest && h.buildIdentity == key.buildIdentity;
}

// Reads and checks everything before the frames; fills `entries` and `fields`.
SnapshotRead readHead(int fd, const SnapshotHeader& h, std::vector<FrameEntry>& entries,
                      std::vector<uint8_t>& fields) {
    const std::size_t entryBytes = static_cast<std::size_t>(h.frameCount) * sizeof(FrameEntry);
    std::vector<uint8_t> head(sizeof h + entryBytes + h.fieldBytes + sizeof(uint64_t));
    if (!readAt(fd, head.data(), head.size(), 0)) return SnapshotRead::unreadable;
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

bool writeModelSnapshot(int fd, const SnapshotKey& key, ModelContext& model) {
    LayoutWalk layout;
    model.visitState(layout);
    SaveWalk save;
    model.visitState(save);
    const TableStream stream(std::move(save.tables));
    const uint64_t frameCount = frameCountFor(stream.size());

    // Compressed frames are made in memory; raw ones are only digested here and written from
    // the tables.
    const LevelStorage how = storageByLevel[std::clamp(key.level, 0, 9)];
    const bool raw = how.storage == Storage::raw;
    std::vector<std::vector<char>> frames(static_cast<std::size_t>(frameCount));
    std::vector<uint64_t> digests(static_cast<std::size_t>(frameCount));
    FrameQueue queue(frameCount);
    runOnWorkers(frameCount, [&] {
        try {
            std::optional<FrameCompressor> compressor;
            if (!raw) compressor.emplace(how.zstdLevel);
            for (uint64_t frame; queue.take(frame);) {
                bool ok;
                if (raw) {
                    ok = digestRawFrame(stream, frame, digests[frame]);
                } else {
                    ok = compressor->compress(stream, frame, frames[frame]);
                    digests[frame] = XXH3_64bits(frames[frame].data(), frames[frame].size());
                }
                if (!ok) queue.fail();
            }
        } catch (const std::bad_alloc&) {
            queue.fail();
        }
    });
    if (queue.anyFailed()) return false;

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
    h.storage = how.storage;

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

    if (!writeAll(fd, head.data(), head.size())) return false;
    if (raw) {
        bool ok = true;
        stream.forEachPiece(0, stream.size(), [&](uint8_t* data, std::size_t bytes) {
            ok = writeAll(fd, data, bytes);
            return ok;
        });
        return ok;
    }
    for (const std::vector<char>& frame : frames) {
        if (!writeAll(fd, frame.data(), frame.size())) return false;
    }
    return true;
}

SnapshotRead readModelSnapshot(int fd, const SnapshotKey& key, ModelContext& model) {
    SnapshotHeader h;
    if (!readAt(fd, &h, sizeof h, 0)) return SnapshotRead::unreadable;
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
    FrameQueue queue(h.frameCount);
    runOnWorkers(h.frameCount, [&] {
        try {
            std::optional<FrameDecompressor> decompressor;
            if (h.storage == Storage::zstd) decompressor.emplace();
            for (uint64_t frame; queue.take(frame);) {
                const bool ok = decompressor
                                    ? decompressor->decompress(fd, entries[frame], stream, frame)
                                    : readRawFrame(fd, entries[frame], stream, frame);
                if (!ok) queue.fail();
            }
        } catch (const std::bad_alloc&) {
            queue.fail();
        }
    });
    return queue.anyFailed() ? SnapshotRead::damaged : SnapshotRead::loaded;
}

}  // namespace lumox
