// One file's way out of the archive's coded data: its FileType byte read from a byte source of
// any kind (the archive's decoder, a stored archive's file, a segment), then its restored bytes
// one at a time. A text stream is first copied out of the source whole, into a temporary file,
// and then decoded by the decoder this object owns.
#pragma once

#include <cstdint>
#include <cstdio>

#include "coding/CodingNotes.h"
#include "text/ByteStream.h"
#include "text/TextContext.h"
#include "text/WrtDecoder.h"

namespace lumox {

// How a file's decoding went, for the per-file line and the exit status.
enum class DecodeStatus {
    ok,       // every byte decoded as stored
    failed,   // this file could not be restored; the next file's data are still found
    damaged,  // the archive's coded data can no longer be followed: the run must end
};

// What the per-file actions take a file's restored bytes from.
class DecodedFile {
public:
    virtual ~DecodedFile() = default;
    // The next restored byte, 0..255; -1 once the data have ended early (a stored archive cut
    // off, a text stream that ended or could not be decoded).
    virtual int next() = 0;
    // After the file: ok unless its data could not be decoded.
    virtual DecodeStatus status() const = 0;
    // With status() not ok: the per-file note that replaces "extracted  \n" (one line).
    virtual const char* failureNote() const = 0;
    // Whether the archive's data ended before this file's did.
    virtual bool dataCutOff() const = 0;
    // Who hears of progress (may be null).
    virtual CodingNotes* notes() const = 0;
};

class FileDecoder final : public DecodedFile {
public:
    FileDecoder(TextContext& text, CodingNotes* notes);
    ~FileDecoder() override;
    FileDecoder(const FileDecoder&) = delete;
    FileDecoder& operator=(const FileDecoder&) = delete;

    // Reads the file's FileType byte from `source` and decodes the file from there on; the list
    // gives it `listedSize` bytes (-1: not known), which bounds the text stream it may copy out.
    // The data are cut off once the source has read past its end more often than a whole stream
    // of its kind does.
    void start(ByteSource& source, int64_t listedSize);
    int32_t fileType() const { return type; }

    int next() override;
    DecodeStatus status() const override;
    const char* failureNote() const override;
    bool dataCutOff() const override;
    CodingNotes* notes() const override { return progressNotes; }

    // The longest code stream the encoder can write for a file of `size` bytes (-1: unknown).
    // No character costs more than 3.5 bytes (a one-letter capital word as a capital mark and
    // a 3-byte code, then a full stop set apart as space, backspace mark and stop), and the
    // header with both name suffixes and the trailer take at most 523.
    static int64_t maxStreamLength(int64_t size);
    // A text stream begins with its own length, 4 bytes most significant first. Whether that
    // length can be a stream's of a file of `listedSize` bytes: no shorter than the smallest
    // stream the writer makes, no longer than maxStreamLength.
    static uint32_t streamLengthOf(const uint8_t (&bytes)[4]);
    static bool streamLengthFits(uint32_t length, int64_t listedSize);

private:
    enum class CopyProblem { none, badLength, noTemporaryFile, archiveEnded, cutOff };

    int nextText();
    // Copies the stream out of the source into codeStreamFile; false when it cannot be
    // decoded: an impossible length (the archive cannot be followed past this file), or no
    // temporary file could hold it (the stream was read past, the next file is found).
    bool copyCodeStream();
    void closeCodeStream();

    CodingNotes* progressNotes;
    WrtDecoder wrt;
    ByteSource* input = nullptr;
    int64_t listed = -1;
    int32_t type = 0;
    FILE* codeStreamFile = nullptr;
    FileSource streamSource{nullptr};  // what the text decoder reads: codeStreamFile
    bool firstRead = true;
    bool endedEarly = false;  // next() gave -1: the data ended before the listed size
    CopyProblem copyProblem = CopyProblem::none;
};

}  // namespace lumox
