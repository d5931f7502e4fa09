// Where an extracted file may be written: never outside the current directory.
#pragma once

#include <cstdio>
#include <string>

namespace lumox {

struct ExtractionPath {
    std::string path;           // relative to the current directory
    bool strippedRoot = false;  // the stored name was absolute
    bool refused = false;       // the name climbs out with "..", or is empty
};

// Absolute names are taken relative to the current directory (leading '/' removed), so that
// `cd / && lumox ARCHIVE` still restores them in place; a name with a ".." component is refused.
ExtractionPath extractionPath(const std::string& storedName);

// Creates the missing parent directories of `path`, then the file itself exclusively, so that
// an existing file (even one that appears meanwhile) is never truncated. Null with errno set
// on failure.
FILE* createNewFile(const std::string& path);

// Creates `path` for writing only if nothing (not even a dangling link) has that name.
FILE* createExclusively(const std::string& path);

}  // namespace lumox
