// The --exclude patterns of a create run: shell patterns for names that are not to be stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumox {

// A name is excluded when a pattern matches it whole (as it is stored: see memberNameFor) or
// matches one of its components (the
// parts between slashes), as fnmatch matches without flags: '*' and '?' also match a '/' in a
// whole-name match, so "docs/*.md" leaves out every .md file below docs. A directory that is
// excluded is not walked. A pattern's trailing '/' is dropped, as names are matched without one
// ("build/" leaves out the directory build). No pattern excludes nothing.
class ExcludePatterns {
public:
    ExcludePatterns() = default;
    explicit ExcludePatterns(std::vector<std::string> shellPatterns);
    bool excludes(std::string_view name) const;

private:
    bool matchesAny(const std::string& text) const;
    std::vector<std::string> patterns;
};

}  // namespace lumox
