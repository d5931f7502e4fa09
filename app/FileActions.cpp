// Extract, compare and skip.
#include "app/FileActions.h"

#include <cerrno>

#include "app/Console.h"
#include "app/Fatal.h"

namespace lumox {

namespace {

// Once the coded data cannot be followed any more, decoding the rest of a file only writes
// filler; the driver ends the run after this file. Checked once per progress step.
bool stopDecoding(const Filter& filter, int32_t i) {
    return (i & (progressStepBytes - 1)) == 0 && filter.decodeStatus() == DecodeStatus::damaged;
}

// Decodes `size` bytes (fewer once the data are known to be damaged) and drops them.
void decodeAndDrop(Filter& filter, int32_t size) {
    for (int32_t i = 0; i < size; ++i) {
        filter.decode();
        if (stopDecoding(filter, i)) break;
        reportProgress(filter.notes(), i);
    }
}

}  // namespace

FileOutcome extractFile(Filter& filter, FILE* out, int32_t size, const std::string& name) {
    int writeError = 0;
    for (int32_t i = 0; i < size; ++i) {
        // A cut-off level-0 archive decodes -1, which is written as the byte 255.
        if (putc_unlocked(filter.decode() & 255, out) == EOF && writeError == 0) writeError = errno;
        if (stopDecoding(filter, i)) break;
        reportProgress(filter.notes(), i);
    }
    if (std::fflush(out) != 0 && writeError == 0) writeError = errno;
    if (std::fclose(out) != 0 && writeError == 0) writeError = errno;
    if (filter.decodeStatus() != DecodeStatus::ok) {
        printOut("%s", filter.failureNote());
        return FileOutcome::notRestored;
    }
    if (writeError != 0) {
        printOut("not written\n");
        reportSystemError(name, writeError);
        return FileOutcome::notRestored;
    }
    printOut("extracted  \n");
    return FileOutcome::restored;
}

FileOutcome compareFile(Filter& filter, FILE* existing, int32_t size) {
    bool differ = false;
    for (int32_t i = 0; i < size; ++i) {
        reportProgress(filter.notes(), i);
        // After the first difference the file is not read any more, but decoding goes on so
        // that the next file's data are found.
        const int c1 = differ ? -1 : getc_unlocked(existing);
        const int c2 = filter.decode();
        if (stopDecoding(filter, i)) break;
        if (c1 != c2 && !differ) {
            printOut("differ at %d: file=%d archive=%d\n", i, c1, c2);
            differ = true;
        }
    }
    if (differ) return FileOutcome::notRestored;
    if (filter.decodeStatus() == DecodeStatus::damaged) {
        printOut("%s", filter.failureNote());
        return FileOutcome::notRestored;
    }
    if (getc_unlocked(existing) != EOF) {
        printOut("file is longer\n");
        return FileOutcome::notRestored;
    }
    if (filter.decodeStatus() != DecodeStatus::ok) {
        printOut("%s", filter.failureNote());
        return FileOutcome::notRestored;
    }
    printOut("identical  \n");
    return FileOutcome::restored;
}

FileOutcome testFile(Filter& filter, int32_t size) {
    decodeAndDrop(filter, size);
    if (filter.decodeStatus() != DecodeStatus::ok) {
        printOut("%s", filter.failureNote());
        return FileOutcome::notRestored;
    }
    printOut("tested     \n");
    return FileOutcome::restored;
}

FileOutcome skipFile(Filter& filter, int32_t size) {
    decodeAndDrop(filter, size);
    printOut("skipped    \n");
    return FileOutcome::notRestored;
}

}  // namespace lumox
