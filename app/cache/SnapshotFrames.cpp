// Compressing, decompressing, reading and digesting the frames of a snapshot's tables.
#include "app/cache/SnapshotFrames.h"

#include <xxhash.h>

#include <algorithm>

#include "app/files/DescriptorIo.h"

namespace lumox {

namespace {

// Raw frames are read and digested in pieces of this size, so that the digest finds them in
// the cache.
constexpr std::size_t rawReadBytes = std::size_t{1} << 20;

// As a unique_ptr deleter this frees the hash state on every return path.
struct HashStateFree {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

}  // namespace

// Records where each span begins in the stream: spans of 5 and 3 bytes give starts 0 and 5 and a
// total of 8. The ascending starts are what forEachPiece searches. Only pointers are held, so the
// tables must stay in place while the stream is used.
TableStream::TableStream(std::vector<Span> spans) : parts(std::move(spans)) {
    uint64_t start = 0;
    for (const Span& s : parts) {
        starts.push_back(start);
        start += s.bytes;
    }
    total = start;
}

uint64_t TableStream::frameEnd(uint64_t frame) const {
    // The last frame stops at the stream's end: of 20 MiB, frame 2 runs from 16 to 20 MiB, not to
    // 24.
    return std::min(total, (frame + 1) * frameRawBytes);
}

// The buffer holds the worst case of a full frame, so a shorter last frame fits as well. A context
// that could not be created stays null, and compress() reports it.
FrameCompressor::FrameCompressor(int level)
    : context(ZSTD_createCCtx()),
      capacity(ZSTD_compressBound(frameRawBytes)),
      buffer(std::make_unique_for_overwrite<char[]>(capacity)) {
    if (context) ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
}

bool FrameCompressor::compress(const TableStream& stream, uint64_t frame, std::vector<char>& out) {
    if (!context) return false;
    ZSTD_CCtx* c = context.get();
    // Drops what an earlier, failed frame may have left in the context but keeps the compression
    // level.
    ZSTD_CCtx_reset(c, ZSTD_reset_session_only);
    const uint64_t begin = stream.frameBegin(frame);
    const uint64_t end = stream.frameEnd(frame);
    // zstd then fails the frame if the input turns out to have another length.
    ZSTD_CCtx_setPledgedSrcSize(c, end - begin);
    ZSTD_outBuffer output{buffer.get(), capacity, 0};
    bool ok = true;
    stream.forEachPiece(begin, end, [&](uint8_t* data, std::size_t bytes) {
        ZSTD_inBuffer input{data, bytes, 0};
        // One call may take only part of the input, so it is repeated until the piece is used up.
        while (ok && input.pos < input.size) {
            ok = !ZSTD_isError(ZSTD_compressStream2(c, &output, &input, ZSTD_e_continue));
        }
        return ok;
    });
    // ZSTD_e_end returns how many bytes are still to be flushed, and 0 once the frame is complete.
    // `left` starts at 1 only to enter the loop.
    for (std::size_t left = 1; ok && left != 0;) {
        ZSTD_inBuffer none{nullptr, 0, 0};
        left = ZSTD_compressStream2(c, &output, &none, ZSTD_e_end);
        ok = !ZSTD_isError(left);
    }
    if (ok) out.assign(buffer.get(), buffer.get() + output.pos);
    return ok;
}

FrameDecompressor::FrameDecompressor() : context(ZSTD_createDCtx()) {}

bool FrameDecompressor::decompress(int fd, const FrameEntry& entry, const TableStream& stream,
                                   uint64_t frame) {
    // The size comes from the file, so it is bounded before it decides an allocation. No frame
    // that compress() makes is larger.
    if (!context || entry.size > ZSTD_compressBound(frameRawBytes)) return false;
    if (entry.size > capacity) {
        buffer = std::make_unique_for_overwrite<char[]>(entry.size);
        capacity = entry.size;
    }
    if (!readAllAt(fd, buffer.get(), entry.size, entry.offset)) return false;
    // The stored bytes are checked before zstd decodes any of them into the tables.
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
                                // A call that moves neither position can get no further, as when
                                // the input ends too early. Without this test the loop would never
                                // end.
                                const std::size_t before = output.pos + input.pos;
                                left = ZSTD_decompressStream(d, &output, &input);
                                ok = !ZSTD_isError(left) && output.pos + input.pos != before;
                            }
                            return ok;
                        });
    // The frame must end exactly where the tables do.
    if (ok && left != 0) {
        // The tables are full, but zstd may not yet have read the frame's end. An output of size 0
        // lets it finish without room for a further byte.
        ZSTD_outBuffer none{nullptr, 0, 0};
        left = ZSTD_decompressStream(d, &none, &input);
    }
    return ok && left == 0 && input.pos == input.size;
}

// The hash is fed piece by piece because a frame may span several tables. Where the pieces are cut
// does not change the digest, so readRawFrame may cut them differently.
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

bool readRawFrame(int fd, const FrameEntry& entry, const TableStream& stream, uint64_t frame) {
    const uint64_t begin = stream.frameBegin(frame);
    const uint64_t end = stream.frameEnd(frame);
    std::unique_ptr<XXH3_state_t, HashStateFree> state(XXH3_createState());
    // A wrong size is refused before anything is written to the tables.
    if (!state || entry.size != end - begin) return false;
    XXH3_64bits_reset(state.get());
    uint64_t offset = entry.offset;
    bool ok = true;
    // Digested piece by piece while each is in the cache.
    stream.forEachPiece(begin, end, [&](uint8_t* data, std::size_t bytes) {
        for (std::size_t done = 0; ok && done < bytes;) {
            const std::size_t n = std::min(rawReadBytes, bytes - done);
            ok = readAllAt(fd, data + done, n, offset);
            XXH3_64bits_update(state.get(), data + done, n);
            offset += n;
            done += n;
        }
        return ok;
    });
    // The bytes are already in the tables when the digest is compared, so after false the frame's
    // part of them holds unverified data.
    return ok && XXH3_64bits_digest(state.get()) == entry.digest;
}

// Raw frames lie back to back in stream order, so one pass over the whole stream writes them all.
// The caller must have written the head first.
bool writeRawFrames(int fd, const TableStream& stream) {
    bool ok = true;
    stream.forEachPiece(0, stream.size(), [&](uint8_t* data, std::size_t bytes) {
        ok = writeFully(fd, data, bytes);
        return ok;
    });
    return ok;
}

}  // namespace lumox
