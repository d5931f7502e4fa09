// The members that names given after an existing archive select: a name selects the entry of
// that name, or every entry below it when it names a directory, as tar and zpaq select; less
// those the --exclude patterns leave out, as they leave files out of a new archive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/files/ExcludePatterns.h"

namespace lumox {

class MemberSelection {
public:
    // No names select every member.
    explicit MemberSelection(const std::vector<std::string>& names, ExcludePatterns excludes = {});

    // No name was given: no name can go unmatched.
    bool selectsAll() const { return names.empty(); }
    // Whether the stored name `member` is selected; marks the names that select it. An excluded
    // member is selected by no name.
    bool selects(std::string_view member);
    // The names, as given, that have selected nothing so far.
    std::vector<std::string> unmatched() const;

private:
    struct Name {
        std::string given;
        std::string key;  // as stored names read: no leading '/' or "./", no trailing '/'
        bool matched = false;
    };
    std::vector<Name> names;
    ExcludePatterns excluded;
};

}  // namespace lumox
