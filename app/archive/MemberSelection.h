// The members that names given after an existing archive select: a name selects the entry of
// that name, or every entry below it when it names a directory, as tar and zpaq select.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumox {

class MemberSelection {
public:
    // No names select every member.
    explicit MemberSelection(const std::vector<std::string>& names);

    bool selectsAll() const { return names.empty(); }
    // Whether the stored name `member` is selected; marks the names that select it.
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
};

}  // namespace lumox
