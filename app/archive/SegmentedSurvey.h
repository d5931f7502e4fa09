// What a reader of a segmented archive checks before it decodes anything: the list is one a
// writer made, the trailer holds together and covers this list and these segments. An archive
// cut off before its trailer keeps the whole segments its frames still show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveSurvey.h"

namespace lumox {

// `archive` is positioned just after its header line; `level` is the header's. The survey is the
// one-stream form's, with the trailer's records and digests as its trailer, and the segment
// index. Cut off before its trailer, an archive fails as "incomplete: its checksums are cut off"
// and is restored unchecked from the whole segments before the cut.
ArchiveSurvey surveySegmentedArchive(FILE* archive, LineReader& lines, int32_t level);

// What a reading of a surveyed segmented archive decodes: where each file lies in the filtered
// bytes, the segments that hold the files it restores, and which of them are damaged.
struct SegmentSelection {
    // Per file its first filtered byte, then the end of the last file's. Known from the trailer
    // only: empty for an archive cut off before it, whose files are found by decoding them one
    // after another.
    std::vector<uint64_t> fileStarts;
    std::vector<uint64_t> segmentStarts;  // per segment its first filtered byte, then the end
    std::vector<bool> wanted;             // per segment: it is decoded
    std::vector<bool> damaged;            // per segment: its bytes are not what the index says
    uint64_t wantedBytes = 0;             // the filtered bytes of the wanted segments
    std::size_t wantedCount = 0;

    bool ranged() const { return !fileStarts.empty(); }
    // The first and last segment holding bytes of file `index` (ranged only).
    std::pair<std::size_t, std::size_t> segmentsOf(std::size_t index) const;
    // Whether file `index` has bytes in a damaged segment: it is then not decoded at all.
    bool inDamagedSegment(std::size_t index) const;
};

// With a valid trailer, reads and checks each segment holding bytes of a file that `selected`
// marks (in list order) against the index, before anything is decoded, and wants those of the
// files that lie in no damaged segment; without one, wants every segment the survey found.
SegmentSelection selectSegments(FILE* archive, const ArchiveSurvey& survey,
                                const std::vector<bool>& selected);

}  // namespace lumox
