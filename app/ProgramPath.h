// The directory of the running program, where the dictionaries lie.
#pragma once

#include <string>

namespace lumox {

// The directory of /proc/self/exe with its trailing '/'; empty when it cannot be had or is
// longer than 256 characters.
std::string programDirectory();

}  // namespace lumox
