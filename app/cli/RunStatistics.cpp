// The statistics line.
#include "app/cli/RunStatistics.h"

#include <cstdio>
#include <ctime>

#include "app/cli/Console.h"

namespace lumox {

int64_t processorMilliseconds() {
    // Multiplied first to keep the fraction: at 1000000 ticks a second, 1234567 ticks give 1234,
    // not 1000.
    return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC;
}

void printStatistics(const RunFigures& f) {
    if (f.created) {
        printOut("%ld -> %ld", f.fileBytes, f.archiveBytes);
    } else {
        printOut("%ld -> %ld", f.archiveBytes, f.fileBytes);
    }
    // fileBytes and elapsedMs are divisors below.
    if (f.archiveBytes > 0 && f.fileBytes > 0 && f.elapsedMs > 0) {
        // Bytes per millisecond are thousands of bytes per second: 1000000 bytes in 2000 ms show
        // 500.000 KB/sec.
        printOut(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec), %d Kb",
                 f.archiveBytes * 8.0 / f.fileBytes, f.elapsedMs * 0.001,
                 static_cast<double>(f.fileBytes) / static_cast<double>(f.elapsedMs),
                 static_cast<int>(f.peakMemoryBytes / 1024));
    }
    printOut("\n");
}

}  // namespace lumox
