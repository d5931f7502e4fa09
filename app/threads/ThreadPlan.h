// How many threads a segmented run uses: as many as asked for, or for -T0 as many as the cores
// this process may run on, never more than the free memory holds.
#pragma once

#include <cstdint>
#include <string>

namespace lumox {

struct MachineResources {
    int cores = 1;                // CPUs this process may run on (its affinity mask)
    uint64_t availableBytes = 0;  // memory free for new work (MemAvailable); 0 when unknown
};

// The cores of the process's affinity mask and MemAvailable of /proc/meminfo.
MachineResources probeMachine();

// MemAvailable in bytes from the text of /proc/meminfo ("MemAvailable:  123 kB"); 0 when the
// line is missing or does not read as a number of kB.
uint64_t memAvailableBytes(const std::string& meminfo);

struct ThreadPlan {
    int threads = 1;
    // An explicit number that the free memory could not hold was lowered to `threads`.
    bool lowered = false;
    uint64_t neededBytes = 0;  // what the requested number would have needed
};

// `requested`: 0 for as many as fit, else the number asked for. Each thread needs `perThread`
// bytes (its model and the segments it holds), the run `shared` bytes besides (the primed model,
// the segment being filled). -T0 takes min(cores, what fits); an explicit N is kept when it fits
// and otherwise lowered to what fits. Always at least 1; unknown free memory limits nothing.
ThreadPlan planThreads(int requested, const MachineResources& machine, uint64_t perThread,
                       uint64_t shared);

}  // namespace lumox
