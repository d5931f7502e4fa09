// The list-and-data walk.
#include "app/archive/ArchiveWalk.h"

namespace lumox {

ArchiveWalk::ArchiveWalk(FILE* archiveFile, long listStart, long dataStart)
    : archive(archiveFile), listOffset(listStart), dataOffset(dataStart) {
    std::fseek(archive, listOffset, SEEK_SET);
}

bool ArchiveWalk::nextEntry() {
    const char* text = lines.readLine(archive);
    if (text == nullptr) return false;
    line = text;
    current = parseListLine(line.c_str());
    // A negative size ends the list: the checksum mark, or the line of an archive over 2 GB.
    if (current.size < 0) return false;
    total += current.size;
    return true;
}

void ArchiveWalk::enterData() {
    listOffset = std::ftell(archive);
    std::fseek(archive, dataOffset, SEEK_SET);
}

void ArchiveWalk::leaveData() {
    dataOffset = std::ftell(archive);
    std::fseek(archive, listOffset, SEEK_SET);
}

}  // namespace lumox
