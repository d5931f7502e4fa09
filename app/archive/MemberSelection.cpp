// Selecting members by name.
#include "app/archive/MemberSelection.h"

#include <utility>

namespace lumox {

namespace {

// A name as extraction resolves it: leading '/' and "./" and trailing '/' do not change which
// file it names.
std::string selectionKey(std::string_view name) {
    // Taking off one prefix can uncover another, hence the loop: ".//./a/" becomes "/./a/",
    // "./a/", "a/", and then "a" once the trailing slash goes. A lone "." stays.
    for (;;) {
        if (!name.empty() && name.front() == '/') {
            name.remove_prefix(1);
        } else if (name.substr(0, 2) == "./") {
            name.remove_prefix(2);
        } else {
            break;
        }
    }
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    return std::string(name);
}

}  // namespace

MemberSelection::MemberSelection(const std::vector<std::string>& given, ExcludePatterns excludes)
    : excluded(std::move(excludes)) {
    for (const std::string& name : given) names.push_back({name, selectionKey(name), false});
}

bool MemberSelection::selects(std::string_view member) {
    // Exclusion comes before the names are looked at, so a name whose members are all excluded
    // stays unmatched.
    if (excluded.excludes(member)) return false;
    if (names.empty()) return true;
    const std::string key = selectionKey(member);
    bool selected = false;
    // The loop goes on after a match so that every name selecting the member is marked: "src" and
    // "src/a.c" both are by "src/a.c". The slash required after the name keeps "src" from
    // selecting "srcx/a.c".
    for (Name& name : names) {
        // "." and "" name the whole archive.
        const bool below =
            name.key.empty() || name.key == "." ||
            (key.size() > name.key.size() && key.compare(0, name.key.size(), name.key) == 0 &&
             key[name.key.size()] == '/');
        if (key == name.key || below) {
            name.matched = true;
            selected = true;
        }
    }
    return selected;
}

// Meaningful only once selects() has been asked about the archive's members, since that is what
// marks the names.
std::vector<std::string> MemberSelection::unmatched() const {
    std::vector<std::string> left;
    for (const Name& name : names) {
        if (!name.matched) left.push_back(name.given);
    }
    return left;
}

}  // namespace lumox
