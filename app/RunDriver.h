// The program's entry point: one command creates an archive or reads one back.
#pragma once

#include <cstddef>

namespace lumox {

// Files and archives move through stdio buffers of this size.
constexpr std::size_t streamBufferBytes = 1 << 16;

// Runs lumox with the command line; returns the exit status (fatal conditions exit at once).
int runDriver(int argc, char** argv);

}  // namespace lumox
