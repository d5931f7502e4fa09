// Byte sinks and sources: what the filters write their bytes to and read them from, whether the
// archive stores them as they are (level 0) or codes them. The text decoder reads through the
// same interface, so it lives in the lowest library that needs it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace lumox {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // c in 0..255.
    virtual void put(int c) = 0;
    // After the last byte: writes what the sink still holds (the coder's final byte).
    virtual void flush() {}
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next byte, 0..255. A file source gives -1 at its end; a coded source reads past the
    // end of its file as 255, as every archive was written expecting.
    virtual int get() = 0;
    // Reads of the underlying file that found its end.
    virtual int64_t bytesPastEnd() const = 0;
    // How many of those a whole stream makes: none for stored bytes, a few for a coded stream
    // (its coder's final byte leaves its last bits to them). More mean the data were cut off.
    virtual int64_t readsPastEndOfWhole() const { return 0; }
};

// The stored form: bytes pass through to a stream unchanged.
class FileSink final : public ByteSink {
public:
    explicit FileSink(FILE* stream) : file(stream) {}
    void put(int c) override { putc_unlocked(c, file); }

private:
    FILE* file;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(FILE* stream) : file(stream) {}
    int get() override {
        const int c = getc_unlocked(file);
        if (c == EOF) [[unlikely]]
            pastEnd += 1;
        return c;
    }
    int64_t bytesPastEnd() const override { return pastEnd; }
    // To `offset` bytes from the file's start (the text decoder reads a stream's trailer
    // before its symbols).
    void seek(int64_t offset) { std::fseek(file, static_cast<long>(offset), SEEK_SET); }
    bool ended() const { return std::feof(file) != 0; }

private:
    FILE* file;
    int64_t pastEnd = 0;
};

}  // namespace lumox
