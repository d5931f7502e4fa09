// Counting cores and free memory, and the number of threads they allow.
#include "app/threads/ThreadPlan.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumox {

// Turns the affinity mask and the free memory into a number of threads. The probe leaves one core
// or zero bytes where a reading fails, and zero bytes later means that memory sets no limit.
// Planning works only on the figures passed to it, so it can be run for any machine.
MachineResources probeMachine() {
    MachineResources machine;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) machine.cores = std::max(1, CPU_COUNT(&set));
    std::ifstream in("/proc/meminfo");
    std::stringstream text;
    text << in.rdbuf();
    machine.availableBytes = memAvailableBytes(text.str());
    return machine;
}

uint64_t memAvailableBytes(const std::string& meminfo) {
    constexpr const char* key = "MemAvailable:";
    std::size_t at = meminfo.find(key);
    // Only the first occurrence of the key is looked at, and it must begin a line.
    if (at == std::string::npos || (at > 0 && meminfo[at - 1] != '\n')) return 0;
    at += std::char_traits<char>::length(key);
    while (at < meminfo.size() && meminfo[at] == ' ') ++at;
    uint64_t kilobytes = 0;
    int digits = 0;
    // 15 digits of kB is far beyond any machine and keeps the product below 2^64.
    for (; at < meminfo.size() && meminfo[at] >= '0' && meminfo[at] <= '9'; ++at) {
        if (++digits > 15) return 0;
        kilobytes = kilobytes * 10 + static_cast<uint64_t>(meminfo[at] - '0');
    }
    if (digits == 0 || meminfo.compare(at, 3, " kB") != 0) return 0;
    return kilobytes * 1024;
}

ThreadPlan planThreads(int requested, const MachineResources& machine, uint64_t perThread,
                       uint64_t shared) {
    ThreadPlan plan;
    const uint64_t wanted = requested > 0 ? static_cast<uint64_t>(requested)
                                          : static_cast<uint64_t>(std::max(1, machine.cores));
    plan.neededBytes = shared + wanted * perThread;
    uint64_t fitting = wanted;
    if (machine.availableBytes > 0 && perThread > 0) {
        const uint64_t room = machine.availableBytes > shared ? machine.availableBytes - shared : 0;
        // With 10 GB available, 2 GB shared and 3 GB per thread, the room of 8 GB holds 2 threads,
        // so a request for 4 becomes 2. One thread remains even when nothing fits.
        fitting = std::min(wanted, std::max<uint64_t>(1, room / perThread));
    }
    plan.threads = static_cast<int>(fitting);
    // An automatic count that memory cuts down is not marked as lowered.
    plan.lowered = requested > 0 && fitting < wanted;
    return plan;
}

}  // namespace lumox
