// Where an extracted file may be written: only below the extraction root, and never through a
// symbolic link or anything else the extraction did not make itself.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "app/files/FileHandle.h"
#include "app/files/RestoredFile.h"

namespace lumox {

// What extraction makes of one stored name, decided from the names of the archive alone, so that
// testing an archive refuses exactly the names that extracting it would.
struct NameVerdict {
    std::string path;           // relative to the extraction root
    bool strippedRoot = false;  // the stored name was absolute
    // Why extraction does not write this name ("name leaves the current directory", "a is not
    // a directory"); empty when it may.
    std::string refusal;
    // An earlier entry has the same path (once "." components and repeated '/' are dropped):
    // extraction compares this one with what that one restored.
    bool storedBefore = false;
    std::size_t earlierEntry = 0;  // its index among the entries admitted so far
};

// What a list entry makes: a file (a regular file or a link, which no later name goes through),
// a directory (listed after the names below it), or, in an archive without checksums, which
// holds a directory as an empty file, a directory where earlier names made one and else a file.
enum class StoredKind { file, directory, emptyEntry };

// The names of one archive, in list order. Absolute names are taken relative to the extraction
// root (leading '/' removed), so that `cd / && lumox ARCHIVE` still restores them in place. A
// name is refused when it climbs out with "..", names no file (empty, "." or a trailing '/'),
// has a component longer than a file system allows, or makes a file of what an earlier name
// made a directory, or the other way round.
class StoredNames {
public:
    NameVerdict admit(const std::string& storedName, StoredKind kind = StoredKind::file);

private:
    std::map<std::string, std::size_t> files;  // normalised path -> first entry that had it
    std::set<std::string> directories;         // normalised paths that earlier names run through
    std::size_t entries = 0;
};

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

// Resolves `path` (from StoredNames) below the directory descriptor `root` (AT_FDCWD for the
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
