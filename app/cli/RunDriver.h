// The program's entry point: one command creates an archive or reads one back.
#pragma once

#include <cstdint>
#include <functional>

namespace lumox {

// Runs lumox with the command line and returns the exit status. Every run, also one that a
// fatal condition or a failed allocation ends early, returns here with its files closed and its
// model freed, so runs can follow one another in one process (each with a fresh run context).
int runDriver(int argc, const char* const* argv);

// Points where a test acts in the middle of a run, deterministically.
struct RunHooks {
    // Create mode: after the list is written, before the first file is coded.
    std::function<void()> listWritten;
    // A segmented create: segments of this many filtered bytes instead of the level's (0), so
    // that a test makes many segments of little data.
    uint64_t segmentBytes = 0;
};
int runDriver(int argc, const char* const* argv, const RunHooks& hooks);

}  // namespace lumox
