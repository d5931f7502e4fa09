// The per-file transform: bytes are filtered before they are coded and restored while decoded.
#pragma once

#include <cstdint>
#include <cstdio>

#include "coding/ContentDigest.h"
#include "coding/RunContext.h"
#include "text/ByteStream.h"

namespace lumox {

// How a file's decoding went, for the per-file line and the exit status.
enum class DecodeStatus {
    ok,       // every byte decoded as stored
    failed,   // this file could not be restored; the next file's data are still found
    damaged,  // the archive's coded data can no longer be followed: the run must end
};

class Filter {
public:
    explicit Filter(RunContext& runContext) : run(runContext) {}
    virtual ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Reads n bytes of `in` (at its start) and writes the transformed bytes to `transformed`.
    virtual void encode(FILE* in, int32_t n) = 0;
    // Restoring reads the transformed bytes from `source` (the archive's, or compression's
    // decode-back of `transformed`); decode() then gives the next restored byte (0..255).
    void startDecoding(ByteSource& source) { input = &source; }
    virtual int decode() = 0;
    // After decoding a file: ok unless the transformed data could not be decoded.
    virtual DecodeStatus decodeStatus() const { return DecodeStatus::ok; }
    // With decodeStatus() not ok: the per-file note that replaces "extracted  \n" (one line).
    virtual const char* failureNote() const { return "not restored\n"; }

    // Codes the FileType byte and the file's filtered bytes into `out`; a transform is used
    // only when decoding it back reproduces the input exactly. Returns false when no temporary
    // file could be made (the caller ends the run).
    bool compressFile(FILE* in, int32_t n, ByteSink& out);
    // After compressFile: the digest of the bytes extraction will restore, taken on the pass
    // that reads the file for the last time.
    uint64_t restoredDigest() { return digest.value(); }

    // Whether the archive's data ended before this file's: its source read more past their end
    // than a whole stream makes it read (3 bytes after the coder's final byte; none when stored).
    bool dataCutOff() const {
        return input != nullptr &&
               input->bytesPastEnd() > (run.model.level > 0 ? codedReadsPastEnd : 0);
    }
    static constexpr int64_t codedReadsPastEnd = 3;

    CodingNotes* notes() const { return run.notes; }

protected:
    // The transformed bytes decoding has read (compression checks that it read them all).
    virtual int64_t transformedBytesRead() const { return transformedCount; }
    // The next transformed byte, counted; -1 at the end of a file source.
    int readTransformedByte() {
        transformedCount += 1;
        return input->get();
    }

    RunContext& run;
    ByteSource* input = nullptr;
    FILE* transformed = nullptr;
    int64_t transformedCount = 0;
    ContentDigest digest;
};

}  // namespace lumox
