// The names of the files to store when none follow the archive's name: one per line on
// standard input.
#pragma once

#include <cstdio>
#include <string>

namespace lumox {

// The longest name line kept whole; what a line holds past it is read and dropped, so the
// name (then refused: the archive's list cannot hold it) never splits into a second name.
constexpr std::size_t maxNameLineKept = 1 << 16;

// Reads the next line into `name` without its CR bytes and line feed. False at the end of the
// input or at 0x1A, except for a last line that ends there without a line feed, which is
// still a name. No length limit splits a line (see maxNameLineKept).
bool readNameLine(FILE* in, std::string& name);

}  // namespace lumox
