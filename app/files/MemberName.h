// The name under which a file is stored: what a reader can restore below its directory.
#pragma once

#include <string>

namespace lumox {

struct MemberName {
    std::string name;             // as the list stores it
    bool strippedRoot = false;    // one or more leading '/' were removed
    bool strippedParent = false;  // one or more leading "../" were removed
    bool refused = false;         // a ".." component remains, or nothing does: not storable
};

// As tar does when it creates: leading '/' and leading ".." components are removed (in any mix:
// "/../a" is stored as "a"), so that extraction restores the file below its directory instead of
// refusing it. A ".." anywhere after that would climb out on extraction, and such a name is
// refused, as is one that leaves nothing.
MemberName memberNameFor(const std::string& path);

}  // namespace lumox
