// Extract, compare, test and skip.
#include "app/archive/FileActions.h"

#include <cerrno>

#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "coding/ContentDigest.h"

namespace lumox {

namespace {

constexpr const char* cutOffNote = "not restored: the archive ends inside its data\n";

// Once the coded data cannot be followed any more, or have ended, decoding the rest of a file
// only writes filler; checked once per progress step.
bool stopDecoding(const DecodedFile& stored, int32_t i) {
    return (i & (progressStepBytes - 1)) == 0 &&
           (stored.status() == DecodeStatus::damaged || stored.dataCutOff());
}

// Decodes `size` bytes (fewer once the data are known to be damaged or cut off), adding them to
// `digest` when one is given, and drops them.
void decodeAndDrop(DecodedFile& stored, int32_t size, ContentDigest* digest) {
    for (int32_t i = 0; i < size; ++i) {
        const int c = stored.next();
        if (digest != nullptr) digest->add(c & 255);
        if (stopDecoding(stored, i)) break;
        reportProgress(stored.notes(), i);
    }
}

bool digestDiffers(ContentDigest& digest, const ExpectedDigest& expected) {
    return expected.has_value() && digest.value() != *expected;
}

}  // namespace

FileOutcome extractFile(DecodedFile& stored, RestoredFile& out, int32_t size,
                        const std::string& name, const ExpectedDigest& expected, bool nameNow) {
    ContentDigest digest;
    FILE* stream = out.stream();
    int writeError = 0;
    for (int32_t i = 0; i < size; ++i) {
        // A cut-off level-0 archive decodes -1, which is written as the byte 255.
        const int c = stored.next() & 255;
        digest.add(c);
        if (putc_unlocked(c, stream) == EOF && writeError == 0) writeError = errno;
        if (stopDecoding(stored, i)) break;
        reportProgress(stored.notes(), i);
    }
    if (!out.close() && writeError == 0) writeError = errno;
    if (stored.dataCutOff()) {
        out.discard();
        printOut("%s", cutOffNote);
        return FileOutcome::cutOff;
    }
    if (stored.status() != DecodeStatus::ok) {
        out.discard();
        printOut("%s", stored.failureNote());
        return FileOutcome::notRestored;
    }
    if (writeError != 0) {
        out.discard();
        printOut("not written\n");
        reportSystemError(name, writeError);
        return FileOutcome::notRestored;
    }
    if (digestDiffers(digest, expected)) {
        if (out.keepDamaged()) {
            printOut("checksum mismatch, kept as %s\n", displayName(name + damagedSuffix).c_str());
        } else {
            printOut("checksum mismatch, not kept\n");
        }
        return FileOutcome::checksumMismatch;
    }
    if (nameNow && !out.commit()) {
        printOut("not written\n");
        reportSystemError(name);
        return FileOutcome::notRestored;
    }
    printOut("extracted  \n");
    return FileOutcome::restored;
}

FileOutcome compareFile(DecodedFile& stored, FILE* existing, int32_t size,
                        const ExpectedDigest& expected) {
    ContentDigest digest;
    bool differ = false;
    for (int32_t i = 0; i < size; ++i) {
        reportProgress(stored.notes(), i);
        // After the first difference the file is not read any more, but decoding goes on so
        // that the next file's data are found.
        const int c1 = differ ? -1 : getc_unlocked(existing);
        const int c2 = stored.next();
        digest.add(c2 & 255);
        if (stopDecoding(stored, i)) break;
        if (c1 != c2 && !differ) {
            printOut("differ at %d: file=%d archive=%d\n", i, c1, c2);
            differ = true;
        }
    }
    if (stored.dataCutOff()) {
        if (!differ) printOut("%s", cutOffNote);
        return FileOutcome::cutOff;
    }
    const bool mismatch = stored.status() == DecodeStatus::ok && digestDiffers(digest, expected);
    if (differ) return mismatch ? FileOutcome::checksumMismatch : FileOutcome::notRestored;
    if (stored.status() == DecodeStatus::damaged) {
        printOut("%s", stored.failureNote());
        return FileOutcome::notRestored;
    }
    if (getc_unlocked(existing) != EOF) {
        printOut("file is longer\n");
        return mismatch ? FileOutcome::checksumMismatch : FileOutcome::notRestored;
    }
    if (stored.status() != DecodeStatus::ok) {
        printOut("%s", stored.failureNote());
        return FileOutcome::notRestored;
    }
    if (mismatch) {
        printOut("checksum mismatch\n");
        return FileOutcome::checksumMismatch;
    }
    printOut("identical  \n");
    return FileOutcome::restored;
}

FileOutcome testFile(DecodedFile& stored, int32_t size, const ExpectedDigest& expected,
                     uint64_t& decoded) {
    ContentDigest digest;
    decodeAndDrop(stored, size, &digest);
    decoded = digest.value();
    if (stored.dataCutOff()) {
        printOut("%s", cutOffNote);
        return FileOutcome::cutOff;
    }
    if (stored.status() != DecodeStatus::ok) {
        printOut("%s", stored.failureNote());
        return FileOutcome::notRestored;
    }
    if (digestDiffers(digest, expected)) {
        printOut("checksum mismatch\n");
        return FileOutcome::checksumMismatch;
    }
    printOut("tested     \n");
    return FileOutcome::restored;
}

FileOutcome skipFile(DecodedFile& stored, int32_t size) {
    decodeAndDrop(stored, size, nullptr);
    if (stored.dataCutOff()) {
        printOut("%s", cutOffNote);
        return FileOutcome::cutOff;
    }
    printOut("skipped    \n");
    return FileOutcome::notRestored;
}

}  // namespace lumox
