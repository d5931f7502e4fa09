// A scratch directory holding an isolated copy of the program, for archives made and read
// through the whole program.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace lumox::test {

using NamedFile = std::pair<std::string, std::string>;

// The program and the fixture dictionary are in bin/; files are written below src/ and stored
// as "src/NAME"; the archive is a.lmx in the scratch directory, extracted in fresh directories.
class Archiver {
public:
    Archiver();

    RunResult create(int level, const std::vector<NamedFile>& files);
    std::string archive() const;

    // Extracts `archiveBytes` in a fresh directory that holds the priming dictionary, with the
    // program or with `extractor`.
    RunResult extract(const std::string& archiveBytes);
    RunResult extract(const std::string& archiveBytes, const std::string& extractor);
    // A file of the last extraction, "<missing>" when it is not there.
    std::string restored(const std::string& name) const;

    // A second copy of the program in a directory without any dictionary.
    std::string programWithoutDictionary();

    // Creates the archive, extracts it elsewhere and checks that every file comes back, checked
    // against the archive's checksums. The creating run and the archive.
    struct Created {
        RunResult run;
        std::string archive;
    };
    Created roundTrip(int level, const std::vector<NamedFile>& files);

    ScratchDir dir;
    std::string program;
    std::string out;  // the directory of the last extraction

private:
    int extractions = 0;
};

}  // namespace lumox::test
