// A scratch directory holding an isolated copy of the program, for round trips through the
// whole program.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace lumox::test {

using NamedFile = std::pair<std::string, std::string>;

// Archives are created from files under src/ and extracted into fresh directories.
class Archiver {
public:
    Archiver();

    // Creates the archive, extracts it elsewhere, checks every file; returns the archive.
    std::string roundTrip(int level, const std::vector<NamedFile>& files);

    // Extracts `archive` into a fresh directory; returns how the run ended.
    RunResult extract(const std::string& archive);

private:
    ScratchDir dir;
    std::string program;
    int extractions = 0;
};

}  // namespace lumox::test
