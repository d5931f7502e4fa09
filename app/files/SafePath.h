// Where an extracted file may be written: only below the extraction root, and never through a
// symbolic link or anything else the extraction did not make itself.
#pragma once

#include <cstdio>
#include <string>

#include "app/files/FileHandle.h"
#include "app/files/RestoredFile.h"

namespace lumox {

struct ExtractionPath {
    std::string path;           // relative to the extraction root
    bool strippedRoot = false;  // the stored name was absolute
    bool refused = false;       // the name climbs out with "..", or is empty
};

// Absolute names are taken relative to the extraction root (leading '/' removed), so that
// `cd / && lumox ARCHIVE` still restores them in place; a name with a ".." component is refused.
ExtractionPath extractionPath(const std::string& storedName);

struct ExtractionTarget {
    enum class State {
        existing,  // a regular file of that name is there: `file` is open for reading
        created,   // no file of that name: `restored` is open for writing, under a temporary name
                   // until it is committed
        blocked,   // a component is a link, not a directory, or the file no regular file
        failed,    // a system error: `error`
    };
    State state = State::failed;
    FileHandle file;
    RestoredFile restored;
    std::string obstacle;  // blocked: "d is a symbolic link", "d/f is not a directory", ...
    int error = 0;
};

// Resolves `path` (from extractionPath) below the directory descriptor `root` (AT_FDCWD for the
// current directory) one component at a time with O_NOFOLLOW, creating missing directories, so
// that no symbolic link on the way is followed, whoever put it there and whenever. The file is
// opened if a regular file of that name exists and otherwise created exclusively under a
// temporary name in its directory (a name that appears meanwhile is never replaced).
ExtractionTarget openExtractionTarget(int root, const std::string& path);

// The directory that holds the last component of `path` (from extractionPath), reached as
// openExtractionTarget reaches it: below `root`, missing directories created, no link followed.
struct ParentDirectory {
    ExtractionTarget::State state = ExtractionTarget::State::failed;  // created when reached
    int descriptor = -1;  // owned by the caller (close it) when reached
    std::string leaf;     // the last component, empty for a path that ends in '/'
    std::string obstacle;
    int error = 0;
};
ParentDirectory openParentDirectory(int root, const std::string& path);

// Creates `path` for writing and reading back only if nothing (not even a dangling link) has
// that name.
FILE* createExclusively(const std::string& path);

}  // namespace lumox
