// What the coding pipeline reports while it works, for app/ to show: the progress counter and
// the notes on a file's transform. The library only calls; it never prints.
#pragma once

#include <cstdint>

namespace lumox {

// The counter's step: a file's progress is reported at every multiple (never at 0).
constexpr int32_t progressStepBytes = 16384;

class CodingNotes {
public:
    virtual ~CodingNotes() = default;
    // `bytesDone` of the file's bytes (or of its stream) have passed, a multiple of the step.
    virtual void progress(int64_t bytesDone) = 0;
    // Decoding the transform back gave `decoded` where the file holds `original` at
    // `position`: the file is stored plain.
    virtual void transformMismatch(int32_t fileType, int32_t position, int original,
                                   int decoded) = 0;
    // Decoding the transform back read `read` of its `written` bytes: stored plain.
    virtual void transformMiscount(int32_t fileType, int64_t read, int64_t written) = 0;
    // The transform is kept: `streamBytes` are coded in place of the file's.
    virtual void transformKept(int32_t fileType, int64_t streamBytes) = 0;
    // The temporary file for a text stream could not be made or written (errno `error`).
    virtual void noStreamFile(int error) = 0;
};

// Calls notes->progress at the step; `notes` may be null (nobody watches).
inline void reportProgress(CodingNotes* notes, int64_t i) {
    if (i > 0 && (i & (progressStepBytes - 1)) == 0 && notes != nullptr) notes->progress(i);
}

}  // namespace lumox
