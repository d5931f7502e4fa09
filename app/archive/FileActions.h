// What the driver does with each stored file when reading an archive: extract, compare, test,
// skip.
// Each decodes exactly `size` bytes, so the coder ends at the next file's FileType byte, unless
// the archive's data end first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/files/RestoredFile.h"
#include "coding/ContentDigest.h"
#include "coding/FileDecoder.h"

namespace lumox {

enum class FileOutcome {
    restored,          // the file named in the list now holds its stored bytes
    notRestored,       // it does not (a difference, a write error, an undecodable stream)
    checksumMismatch,  // the bytes decoded are not the bytes stored: the archive is damaged
    cutOff,            // the archive's data ended inside this file: decoding must stop
};

// The digest the archive stores for a file; none for an archive without checksums.
using ExpectedDigest = std::optional<uint64_t>;

// Decodes `size` bytes of `stored` in order, adding each to `digest` (when one is given) and
// handing it (0..255, or -1 where the data ended) to `take` with its index, and reports the
// progress. Fewer once the data are known to be damaged or cut off (checked once per progress
// step): the rest would only be filler, and those bytes are not taken.
template <class Take>
void decodeEach(DecodedFile& stored, int64_t size, ContentDigest* digest, Take&& take) {
    for (int64_t i = 0; i < size; ++i) {
        const int c = stored.next();
        if (digest != nullptr) digest->add(c & 255);
        if ((i & (progressStepBytes - 1)) == 0 &&
            (stored.status() == DecodeStatus::damaged || stored.dataCutOff()))
            break;
        take(c, i);
        reportProgress(stored.notes(), i);
    }
}

// Decodes into `out` (newly created) and gives it its stored name when the bytes are right:
// "extracted  \n". Bytes that do not match the stored digest are kept as NAME.damaged; those of
// a file that cannot be decoded to its end, or not written, are removed. With `nameNow` false,
// bytes found right stay under their temporary name, closed, for the caller to commit.
FileOutcome extractFile(DecodedFile& stored, RestoredFile& out, int64_t size,
                        const std::string& name, const ExpectedDigest& expected,
                        bool nameNow = true);
// Decodes and compares with `existing`: "identical  \n" only when the decoded bytes also match
// the stored digest; "differ at ...", "file is longer\n".
FileOutcome compareFile(DecodedFile& stored, FILE* existing, int64_t size,
                        const ExpectedDigest& expected);
// Decodes the bytes and checks them without writing them: "tested     \n" when they decode
// whole and match the stored digest, else the decoder's note or "checksum mismatch\n". The digest
// of the decoded bytes goes to `decoded`.
FileOutcome testFile(DecodedFile& stored, int64_t size, const ExpectedDigest& expected,
                     uint64_t& decoded);
// Decodes and drops the bytes: "skipped    \n". Never restored.
FileOutcome skipFile(DecodedFile& stored, int64_t size);

}  // namespace lumox
