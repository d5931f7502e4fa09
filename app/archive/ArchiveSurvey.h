// What a reader checks before it decodes anything: that the list is one a writer made, where
// the coded data end, and that the checksum trailer (when there is one) holds together and
// covers this list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveTrailer.h"
#include "app/archive/SegmentedFormat.h"

namespace lumox {

struct ArchiveSurvey {
    // The list's files, in list order (the checksum mark is none of them).
    std::vector<ListEntry> entries;
    std::size_t fileCount() const { return entries.size(); }
    int64_t listedBytes = 0;  // the sizes of the list's files, added up
    int64_t dataStart = 0;    // just after the 0x1A
    int64_t dataEnd = 0;      // where the coded data end: the trailer's start, or the file's end
    int64_t archiveSize = 0;
    TrailerLookup trailer;
    // Empty when the archive can be decoded; otherwise what follows "Archive NAME is " in the
    // message that ends the run ("incomplete", "damaged: list line 3: the name is empty").
    std::string failure;
    // The list ends with the checksum mark: a trailer must follow the data.
    bool checksumsMarked = false;
    // With a failure: the checksums are cut off but the coded data may be whole, so a reader
    // restores the files unchecked, as from an archive without checksums, and reports the
    // failure after them.
    bool restoreUnchecked = false;
    // Whether the coded data are known to end at dataEnd. Not so when an archive that was
    // written with a trailer was cut off before it: a file whose last bits were read past the
    // end of what is left may be wrong, and is not kept.
    bool dataEndKnown = true;

    // A segmented archive's (SegmentedSurvey.h): its segments, from the trailer's index or, cut
    // off before it, from their frames; and each file's filtered length, from the trailer only.
    std::vector<SegmentRecord> segments;
    std::vector<uint64_t> filteredLengths;
};

// What goes before "Archive NAME is " + failure: nothing for "incomplete" (the format's own
// message, also when lumox adds why), "lumox: " for the failures only lumox reports.
inline const char* messagePrefix(const std::string& failure) {
    return failure.compare(0, 10, "incomplete") == 0 ? "" : "lumox: ";
}

// `archive` is positioned just after its header line; `level` is the header's. Leaves the
// position anywhere.
ArchiveSurvey surveyArchive(FILE* archive, LineReader& lines, int32_t level);

// XXH3-64 of the archive's text part: its first byte through the 0x1A just before `dataStart`.
uint64_t textPartDigest(FILE* archive, int64_t dataStart);

}  // namespace lumox
