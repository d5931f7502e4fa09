// The per-file transform: bytes are filtered before they are coded and restored while decoded.
#pragma once

#include <cstdint>
#include <cstdio>

#include "coding/ArithmeticCoder.h"
#include "coding/RunContext.h"

namespace lumox {

// How a file's decoding went, for the per-file line and the exit status.
enum class DecodeStatus {
    ok,       // every byte decoded as stored
    failed,   // this file could not be restored; the next file's data are still found
    damaged,  // the archive's coded data can no longer be followed: the run must end
};

class Filter {
public:
    Filter(RunContext& runContext, ArithmeticCoder* archiveCoder)
        : run(runContext), coder(archiveCoder) {}
    virtual ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Reads n bytes of `in` (at its start) and writes the transformed bytes to `transformed`.
    virtual void encode(FILE* in, int32_t n) = 0;
    // The next restored byte (0..255), reading transformed bytes through readTransformedByte.
    virtual int decode() = 0;
    // After decoding a file: ok unless the transformed data could not be decoded.
    virtual DecodeStatus decodeStatus() const { return DecodeStatus::ok; }
    // With decodeStatus() not ok: the per-file note that replaces "extracted  \n" (one line).
    virtual const char* failureNote() const { return "not restored\n"; }

    // The next transformed byte: from `transformed` while it is set (compression's decode-back),
    // otherwise from the archive coder. -1 at the end of `transformed`.
    int readTransformedByte() {
        transformedCount += 1;
        if (transformed != nullptr) return getc_unlocked(transformed);
        return coder->decompressByte();
    }

    // Codes the FileType byte and the file's filtered bytes; a transform is used only when
    // decoding it back reproduces the input exactly. Returns false when no temporary file
    // could be made (the caller ends the run).
    bool compressFile(FILE* in, int32_t n);

    RunContext& context() { return run; }
    ArithmeticCoder* coderInUse() { return coder; }

protected:
    RunContext& run;
    ArithmeticCoder* coder;
    FILE* transformed = nullptr;
    int32_t transformedCount = 0;
};

}  // namespace lumox
