// The walk over an archive's list and its coded data together. The list (text at the start)
// names each file and its size; the coded data after it hold the files in list order. The walk
// reads one list line, moves to where the previous file's data ended, lets the caller code or
// decode the file there, and moves back to the list: two seeks per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/archive/ArchiveFormat.h"

namespace lumox {

class ArchiveWalk {
public:
    // `listStart`: the offset of the first list line; `dataStart`: where the coded data begin
    // (past whatever the coder has already read or written there).
    ArchiveWalk(FILE* archive, long listStart, long dataStart);

    // Reads the next list line and adds its size to the running total; false at the end of the
    // list (the 0x1A, or a line of negative size). The archive is then still in the list.
    bool nextEntry();
    const ListEntry& entry() const { return current; }
    // The sum of the sizes read so far.
    int64_t runningTotal() const { return total; }

    // From the list to the data: where the previous file's data ended.
    void enterData();
    // From the data back to the list, noting where the file's data ended.
    void leaveData();
    // Where the current file's data begin (where the previous file's ended).
    long dataPosition() const { return dataOffset; }

private:
    FILE* archive;
    LineReader lines;
    std::string line;  // the current list line, which `current` points into
    ListEntry current;
    int64_t total = 0;
    long listOffset;
    long dataOffset;
};

}  // namespace lumox
