// The filter of text files: the word-replacing transform on the way in, its decoder on the way
// out. When extracting, the file's whole code stream is first copied out of the archive coder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "coding/Filter.h"
#include "text/ByteStream.h"

namespace lumox {

class WrtFilter final : public Filter {
public:
    // Starts the run's WRT decoder afresh for this file.
    explicit WrtFilter(RunContext& runContext);
    ~WrtFilter() override;

    void encode(FILE* in, int32_t n) override;
    int decode() override;
    DecodeStatus decodeStatus() const override;
    const char* failureNote() const override;

    // The longest code stream the encoder can write for a file of `size` bytes (-1: unknown).
    // No character costs more than 3.5 bytes (a one-letter capital word as a capital mark and
    // a 3-byte code, then a full stop set apart as space, backspace mark and stop), and the
    // header with both name suffixes and the trailer take at most 523.
    static int64_t maxStreamLength(int64_t size);

private:
    int64_t transformedBytesRead() const override;
    // Copies the stream out of the coder into codeStreamFile; false when it cannot be decoded:
    // an impossible length (the archive cannot be followed past this file), or no temporary
    // file could hold it (the stream was read past, the next file is found).
    bool copyCodeStream();

    enum class CopyProblem { none, badLength, noTemporaryFile, archiveEnded, cutOff };

    FILE* codeStreamFile = nullptr;
    FileSource streamSource{nullptr};  // what the text decoder reads: `transformed`
    bool firstDecode = true;
    bool endedEarly = false;  // decode returned -1: the data ended before the listed size
    CopyProblem copyProblem = CopyProblem::none;
};

}  // namespace lumox
