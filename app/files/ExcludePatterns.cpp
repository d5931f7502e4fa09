// Matching names against the --exclude patterns.
#include "app/files/ExcludePatterns.h"

#include <fnmatch.h>

#include <utility>

#include "app/files/MemberName.h"

namespace lumox {

ExcludePatterns::ExcludePatterns(std::vector<std::string> shellPatterns)
    : patterns(std::move(shellPatterns)) {
    for (std::string& pattern : patterns) {
        while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    }
}

bool ExcludePatterns::matchesAny(const std::string& text) const {
    for (const std::string& pattern : patterns) {
        if (fnmatch(pattern.c_str(), text.c_str(), 0) == 0) return true;
    }
    return false;
}

bool ExcludePatterns::excludes(std::string_view name) const {
    if (patterns.empty()) return false;
    // "dir/" as a directory is named on the command line is matched as "dir"; the whole name
    // as it is stored, without a leading "/" or "../".
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (matchesAny(memberNameFor(std::string(name)).name)) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start && matchesAny(std::string(name.substr(start, end - start)))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace lumox
