// The names an archive is created from, with every directory among them replaced by the
// regular files below it.
#pragma once

#include <string>
#include <vector>

#include "app/files/ExcludePatterns.h"
#include "app/files/RegularFile.h"

namespace lumox {

struct ExpandedNames {
    std::vector<std::string> names;  // regular files, and names given that are opened as given
    // Symbolic links, stored as links (their targets), in walk order; none when links are
    // followed.
    std::vector<std::string> links;
    // Every directory walked, named or found, each before what it holds: stored after the files
    // so that a reader sets a directory's mode and time once its files are in it.
    std::vector<std::string> directories;
    // A link, a special file or an unreadable directory was met below a named directory and
    // reported on standard error; its files are not stored.
    bool anySkipped = false;
};

// Names that are not directories or links pass through unchanged, in place (a name given twice
// stays twice). A directory is replaced, in place, by the regular files below it: entries in
// byte order, each subdirectory walked where its name sorts, each directory walked once. A found
// file is named as the directory was, a '/' and its relative path; an entry whose name is also
// given on its own is left to that name, so that `find DIR | lumox A` stores each file once.
// Symbolic links, named or found, go to `links` and are not followed, unless `followLinks`
// (--dereference): then a link is what it points to, and a link to a directory is walked. Special
// files found are reported on standard error and skipped. The archive being written, when a walk
// meets it (`lumox DIR/a.lmx DIR`), is reported too but is no loss: it leaves anySkipped as it is.
// A name given or found that `excludes` matches is left out without a word, and an excluded
// directory is not walked.
ExpandedNames expandDirectories(const std::vector<std::string>& given, const FileIdentity& archive,
                                const ExcludePatterns& excludes = {}, bool followLinks = false);

}  // namespace lumox
