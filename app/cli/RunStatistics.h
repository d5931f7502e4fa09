// The statistics line that ends every run that reaches the end of its list.
#pragma once

#include <cstdint>

namespace lumox {

// Process CPU time in milliseconds.
int64_t processorMilliseconds();

struct RunFigures {
    bool created = false;  // create mode: "files -> archive", else "archive -> files"
    long archiveBytes = 0;
    long fileBytes = 0;     // the listed sizes' total
    int64_t elapsedMs = 0;  // CPU time of the run
    int64_t peakMemoryBytes = 0;
};

// "IN -> OUT" and, when no figure is 0, " (B bpc) in S sec (K KB/sec), M Kb"; then a line feed.
void printStatistics(const RunFigures& figures);

}  // namespace lumox
