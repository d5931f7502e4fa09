// Listing an archive.
#include "app/ArchiveListing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/ArchiveFormat.h"
#include "app/Console.h"
#include "app/DisplayName.h"
#include "app/Fatal.h"
#include "app/FileHandle.h"
#include "app/RegularFile.h"

namespace lumox {

namespace {

void skipToTerminator(FILE* archive) {
    for (int c = getc_unlocked(archive); c != EOF && c != listTerminator;)
        c = getc_unlocked(archive);
}

}  // namespace

int listArchive(const std::string& archiveName) {
    // Never blocks on a FIFO that has the archive's name.
    const RegularFile file = openRegularFile(AT_FDCWD, archiveName);
    if (file.status == RegularOpen::notRegular)
        fatal("%s: the archive must be a regular, seekable file\n",
              displayName(archiveName).c_str());
    if (file.status == RegularOpen::failed) fatalSystemError(archiveName, file.error);
    FileHandle archive(fdopen(file.descriptor, "rb"));
    if (archive == nullptr) {
        close(file.descriptor);
        fatalSystemError(archiveName);
    }
    LineReader lines;
    const char* header = lines.readLine(archive.get());
    if (header == nullptr || std::strncmp(header, headerPrefix, headerPrefixLength) != 0)
        fatal("%s: not a lumox file\n", displayName(archiveName).c_str());
    int64_t total = 0;
    long files = 0;
    while (const char* line = lines.readLine(archive.get())) {
        const ListEntry entry = parseListLine(line);
        // As when reading the archive: a negative size ends the list.
        if (entry.size < 0) {
            skipToTerminator(archive.get());
            break;
        }
        printOut("%10d  %s\n", entry.size, displayName(entry.name).c_str());
        total += entry.size;
        ++files;
    }
    // The list stops at the terminator, or at the end of a file that has none.
    if (std::feof(archive.get()))
        fatal("Archive %s is incomplete\n", displayName(archiveName).c_str());
    printOut("%lld bytes in %ld file%s, archive %lld bytes\n", static_cast<long long>(total), files,
             files == 1 ? "" : "s", static_cast<long long>(file.info.st_size));
    return 0;
}

}  // namespace lumox
