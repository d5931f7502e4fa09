// Where the WRT decoder takes a code stream from: the stream file for its header and trailer,
// and a counted byte source for its symbols (the filter's readTransformedByte).
#pragma once

#include <cstdint>
#include <cstdio>

namespace lumox {

class WrtByteSource {
public:
    virtual ~WrtByteSource() = default;
    // The code stream, positioned at its start when decoding begins; read with seeks.
    virtual FILE* codeStream() = 0;
    // The next symbol byte (0..255, -1 at the end of the stream file), counted as read.
    virtual int readSymbol() = 0;
    // Counts header and trailer bytes that were read directly from the stream file.
    virtual void countBytes(int64_t n) = 0;
};

// A byte source over a plain stream file, for tools and tests.
class FileByteSource final : public WrtByteSource {
public:
    explicit FileByteSource(FILE* stream) : file(stream) {}
    FILE* codeStream() override { return file; }
    int readSymbol() override {
        count += 1;
        return getc_unlocked(file);
    }
    void countBytes(int64_t n) override { count += n; }
    int64_t bytesCounted() const { return count; }

private:
    FILE* file;
    int64_t count = 0;
};

}  // namespace lumox
