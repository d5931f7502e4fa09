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

// An archive without checksums gives no expected digest, and then nothing counts as different.
bool digestDiffers(ContentDigest& digest, const ExpectedDigest& expected) {
    return expected.has_value() && digest.value() != *expected;
}

}  // namespace

// Decodes the member to its end or to the first known damage, closes the output, and only then
// judges it: cut off first, then undecodable, then unwritten, then the digest. The digest comes
// last because decodeEach may stop early, and a digest of part of the bytes says nothing.
FileOutcome extractFile(DecodedFile& stored, RestoredFile& out, int64_t size,
                        const std::string& name, const ExpectedDigest& expected, bool nameNow) {
    ContentDigest digest;
    FILE* stream = out.stream();
    int writeError = 0;
    decodeEach(stored, size, &digest, [&](int c, int64_t) {
        // A cut-off level-0 archive decodes -1, which is written as the byte 255.
        if (putc_unlocked(c & 255, stream) == EOF && writeError == 0) writeError = errno;
    });
    // Buffered bytes may reach the disk only at the close, so a failure here is a write error too;
    // an earlier error keeps its errno.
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
    // The digest is of the bytes as decoded, so a mismatch is the archive's damage and not the
    // disk's, whose errors have returned above.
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

FileOutcome compareFile(DecodedFile& stored, FILE* existing, int64_t size,
                        const ExpectedDigest& expected) {
    ContentDigest digest;
    bool differ = false;
    decodeEach(stored, size, &digest, [&](int c2, int64_t i) {
        // After the first difference the file is not read any more, but decoding goes on so
        // that the next file's data are found.
        if (differ) return;
        // At the end of a shorter file this gives -1, which no stored byte equals: 7 bytes against
        // a stored 10 print "differ at 7" with file=-1.
        const int c1 = getc_unlocked(existing);
        if (c1 != c2) {
            printOut("differ at %lld: file=%d archive=%d\n", static_cast<long long>(i), c1, c2);
            differ = true;
        }
    });
    if (stored.dataCutOff()) {
        // A difference has already ended the output line, so the note is left out, but the outcome
        // still tells the caller to stop.
        if (!differ) printOut("%s", cutOffNote);
        return FileOutcome::cutOff;
    }
    // Worked out before the difference is judged, so that a file differing from a damaged member
    // is reported as the archive's mismatch.
    const bool mismatch = stored.status() == DecodeStatus::ok && digestDiffers(digest, expected);
    if (differ) return mismatch ? FileOutcome::checksumMismatch : FileOutcome::notRestored;
    // This must precede the length check: decodeEach stops early on damage, and the bytes left
    // unread in the file would make it look longer.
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

FileOutcome testFile(DecodedFile& stored, int64_t size, const ExpectedDigest& expected,
                     uint64_t& decoded) {
    ContentDigest digest;
    decodeEach(stored, size, &digest, [](int, int64_t) {});
    // Set before the checks, so the caller gets a digest on failure too, though perhaps of only
    // part of the member.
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

// The bytes are decoded although nobody wants them, because the next member's data are found only
// by decoding through this one.
FileOutcome skipFile(DecodedFile& stored, int64_t size) {
    decodeEach(stored, size, nullptr, [](int, int64_t) {});
    if (stored.dataCutOff()) {
        printOut("%s", cutOffNote);
        return FileOutcome::cutOff;
    }
    printOut("skipped    \n");
    return FileOutcome::notRestored;
}

}  // namespace lumox
