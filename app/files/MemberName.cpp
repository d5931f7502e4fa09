// Stored names from the paths given.
#include "app/files/MemberName.h"

#include <string_view>

namespace lumox {

// Takes '/' and ".." off the front one at a time, in whatever order they come, then looks for a
// ".." left between slashes: "/../a/../b" gives "a/../b" with all three flags set.
MemberName memberNameFor(const std::string& path) {
    MemberName member;
    std::string_view rest = path;
    for (;;) {
        if (!rest.empty() && rest.front() == '/') {
            rest.remove_prefix(1);
            member.strippedRoot = true;
        } else if (rest == ".." || rest.substr(0, 3) == "../") {
            // A bare ".." has two characters, and remove_prefix must not be asked for more than
            // the view holds.
            rest.remove_prefix(rest.size() < 3 ? rest.size() : 3);
            member.strippedParent = true;
        } else {
            break;
        }
    }
    member.name = rest;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        if (rest.substr(start, end - start) == "..") member.refused = true;
        start = end + 1;
    }
    if (member.name.empty()) member.refused = true;
    return member;
}

}  // namespace lumox
