// The tables of a model snapshot as frames: one stream of bytes in walk order, cut every
// frameRawBytes bytes, each piece stored as it is or as one zstd frame with its own digest.
#pragma once

#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumox {

// The tables are cut into frames of 8 MiB: enough frames for every worker even at level 1
// (36 MB of tables), and small enough that the last frame leaves no worker long alone.
constexpr uint64_t frameRawBytes = uint64_t{8} << 20;

constexpr uint64_t frameCountFor(uint64_t tableBytes) {
    return (tableBytes + frameRawBytes - 1) / frameRawBytes;
}

// Where a frame lies in the snapshot file, and the XXH3-64 digest of its stored bytes.
struct FrameEntry {
    uint64_t offset;
    uint64_t size;
    uint64_t digest;
};

struct Span {
    uint8_t* data;
    std::size_t bytes;
};

// The tables seen as one stream of bytes in walk order.
class TableStream {
public:
    explicit TableStream(std::vector<Span> spans);
    uint64_t size() const { return total; }

    // Calls f(data, bytes) for the pieces of the tables that make up [begin, end) of the stream,
    // until f returns false.
    template <typename F>
    void forEachPiece(uint64_t begin, uint64_t end, F&& f) const;
    uint64_t frameBegin(uint64_t frame) const { return frame * frameRawBytes; }
    uint64_t frameEnd(uint64_t frame) const;

private:
    std::vector<Span> parts;
    std::vector<uint64_t> starts;
    uint64_t total = 0;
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
    explicit FrameCompressor(int level);
    // The frame's zstd frame in `out`; false when zstd fails.
    bool compress(const TableStream& stream, uint64_t frame, std::vector<char>& out);

private:
    std::unique_ptr<ZSTD_CCtx, CompressionContextFree> context;
    std::size_t capacity;
    std::unique_ptr<char[]> buffer;
};

// One worker's decompressor: reads a frame, checks its digest and decodes it into the tables.
class FrameDecompressor {
public:
    FrameDecompressor();
    // False when the frame cannot be read, its digest differs or it does not decode to exactly
    // the frame's bytes of the tables.
    bool decompress(int fd, const FrameEntry& entry, const TableStream& stream, uint64_t frame);

private:
    std::unique_ptr<ZSTD_DCtx, DecompressionContextFree> context;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
};

// The digest of one frame of the tables as they are in memory; false when out of memory.
bool digestRawFrame(const TableStream& stream, uint64_t frame, uint64_t& digest);

// Reads one frame stored as it is straight into the tables; false when it cannot be read or its
// digest differs.
bool readRawFrame(int fd, const FrameEntry& entry, const TableStream& stream, uint64_t frame);

// Writes the tables as they are; false when a write fails.
bool writeRawFrames(int fd, const TableStream& stream);

template <typename F>
void TableStream::forEachPiece(uint64_t begin, uint64_t end, F&& f) const {
    auto i = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) -
                                      starts.begin() - 1);
    for (uint64_t at = begin; at < end; ++i) {
        const uint64_t offset = at - starts[i];
        const uint64_t n = std::min<uint64_t>(parts[i].bytes - offset, end - at);
        if (!f(parts[i].data + offset, static_cast<std::size_t>(n))) return;
        at += n;
    }
}

}  // namespace lumox
