// The number of threads from the cores and the free memory, and MemAvailable read from
// /proc/meminfo's text.
#include <gtest/gtest.h>

#include "app/threads/ThreadPlan.h"

namespace lumox {
namespace {

constexpr uint64_t megabyte = 1 << 20;

TEST(ThreadPlan, CoresAndMemoryBoundTheThreads) {
    const struct {
        int requested;
        int cores;
        uint64_t available;
        int threads;
        bool lowered;
    } cases[] = {
        {0, 8, 10000 * megabyte, 8, false},    // -T0: every core
        {0, 8, 500 * megabyte, 4, false},      // -T0: what the memory holds, no note
        {0, 8, 50 * megabyte, 1, false},       // never fewer than one
        {12, 8, 10000 * megabyte, 12, false},  // an explicit number may pass the cores
        {6, 8, 500 * megabyte, 4, true},       // but is lowered to what fits, with a note
        {6, 8, 0, 6, false},                   // free memory unknown: nothing is lowered
        {0, 1, 0, 1, false},
    };
    for (const auto& c : cases) {
        // 100 MB a thread, 100 MB for the run.
        const ThreadPlan plan =
            planThreads(c.requested, {c.cores, c.available}, 100 * megabyte, 100 * megabyte);
        EXPECT_EQ(plan.threads, c.threads) << c.requested << " " << c.cores << " " << c.available;
        EXPECT_EQ(plan.lowered, c.lowered) << c.requested << " " << c.cores << " " << c.available;
    }
    EXPECT_EQ(planThreads(6, {8, 500 * megabyte}, 100 * megabyte, 100 * megabyte).neededBytes,
              700 * megabyte);
}

TEST(ThreadPlan, MemAvailableFromMeminfo) {
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   22315460 kB\n",
         22315460ull * 1024},
        {"MemAvailable: 1 kB", 1024},
        {"MemTotal: 5 kB\n", 0},
        {"MemAvailable:  kB\n", 0},
        {"MemAvailable: 12 MB\n", 0},
        {"XMemAvailable: 12 kB\n", 0},
        {"MemAvailable: 99999999999999999999 kB\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(memAvailableBytes(c.text), c.bytes) << c.text;
}

TEST(ThreadPlan, ThisMachineHasACoreAndSomeMemory) {
    const MachineResources machine = probeMachine();
    EXPECT_GE(machine.cores, 1);
    EXPECT_GT(machine.availableBytes, 0u);
}

}  // namespace
}  // namespace lumox
