// What a reader of a segmented archive checks before it decodes anything: the list is one a
// writer made, the trailer holds together and covers this list and these segments. An archive
// cut off before its trailer keeps the whole segments its frames still show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/SegmentedFormat.h"

namespace lumox {

struct SegmentedEntry {
    int64_t size = 0;
    std::string name;
};

struct SegmentedSurvey {
    std::vector<SegmentedEntry> entries;
    int64_t dataStart = 0;  // just after the 0x1A
    int64_t archiveSize = 0;
    // Valid: the index, every file's checksum and filtered length. Otherwise (absent) the
    // segments come from their frames, without digests or file lengths.
    SegmentedTrailerLookup trailer;
    std::vector<SegmentRecord> segments;
    // Empty when the archive can be read as a whole; otherwise what follows "Archive NAME is "
    // in the message that ends the run.
    std::string failure;
    // With the failure "incomplete": the trailer is missing, and `segments` are the whole ones
    // before the cut, which a reader may restore files from, unchecked, and then report.
    bool cutOff = false;
};

// `archive` is positioned just after its header line; `level` is the header's.
SegmentedSurvey surveySegmentedArchive(FILE* archive, LineReader& lines, int32_t level);

}  // namespace lumox
