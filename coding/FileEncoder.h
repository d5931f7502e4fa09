// One file's way into the archive's coded data: its FileType byte and its filtered bytes, into a
// byte sink of any kind (the archive's coder, a stored archive's file, a segment's buffer). A
// transformed form is kept only when decoding it back reproduces the file exactly and reads the
// whole form, and when it pays; otherwise the file is stored plainly, as FileType 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "coding/CodingNotes.h"
#include "coding/ContentDigest.h"
#include "coding/FilePlan.h"
#include "text/ByteStream.h"
#include "text/TextContext.h"

namespace lumox {

// A reversible form of a file's bytes, with the decoder that proves it.
class FileForm {
public:
    virtual ~FileForm() = default;
    // Writes the form of the n bytes of `in` (at its start) to `form`, an empty temporary file.
    virtual void write(FILE* in, int32_t n, FILE* form) = 0;
    // Starts decoding the form from `source`, at its start; next() then gives the restored
    // bytes, -1 once they have ended.
    virtual void startReading(FileSource& source) = 0;
    virtual int next() = 0;
    // The form's bytes the decoding has accounted for: all of them after a whole decoding.
    virtual int64_t bytesRead() const = 0;
    // Whether a form of `formBytes` for a file of `fileBytes` is worth coding at `level`; one
    // that is not is neither verified nor kept. An executable's form always is.
    virtual bool pays(int32_t /*level*/, int64_t /*fileBytes*/, int64_t /*formBytes*/) const {
        return true;
    }
};

struct EncodedFile {
    int32_t fileType = fileTypePlain;  // the FileType byte coded: the plan's or, not kept, 0
    uint64_t digest = 0;               // XXH3-64 of the bytes extraction will restore
};

class FileEncoder {
public:
    // `level` decides which forms pay (TransformPayoff); `notes` hears of progress and of each
    // form's fate (may be null).
    FileEncoder(TextContext& textContext, int32_t archiveLevel, CodingNotes* codingNotes)
        : text(textContext), level(archiveLevel), notes(codingNotes) {}

    // Codes the plan's FileType byte and the file's filtered bytes, or FileType 0 and its own
    // bytes, into `out`. `in` is the file at its start, `n` its listed size; a file that has
    // shrunk since is coded with zeros up to n. A file of 2^31 bytes or more (only the segmented
    // form holds one) is coded plainly: the forms count in 32 bits, and no form longer than
    // maxKeptTransformBytes is kept. Nothing reaches `out` before the form is decided. Null when
    // no temporary file could be made for the form (the caller ends the run).
    std::optional<EncodedFile> encode(const FilePlan& plan, FILE* in, int64_t n, ByteSink& out);
    // The same with the form given instead of the plan's own.
    std::optional<EncodedFile> encodeThrough(FileForm& form, const FilePlan& plan, FILE* in,
                                             int32_t n, ByteSink& out);

private:
    EncodedFile encodePlain(FILE* in, int64_t n, ByteSink& out);

    TextContext& text;
    int32_t level;
    CodingNotes* notes;
    ContentDigest digest;
};

}  // namespace lumox
