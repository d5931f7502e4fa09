// Finding and opening dictionary files beside the program, matching names without regard to
// letter case so that a run reads the same files on every file system.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace lumox {

// Whether `name` matches `pattern` ('*' any run, '?' one byte), ASCII letters compared folded.
bool matchesPatternIgnoringCase(std::string_view name, std::string_view pattern);

// The names of the regular files in `directory` (a prefix such as "/bin/./", or "" for the
// current directory) that match `pattern`, sorted case-insensitively and then bytewise, at most
// `limit` of them.
std::vector<std::string> findMatchingFiles(const std::string& directory, std::string_view pattern,
                                           std::size_t limit);

struct OpenedFile {
    FILE* file = nullptr;  // open for binary reading, or none
    std::string path;      // the path actually opened
};

// Opens `path` for binary reading; when no file has exactly that name, opens the first file (in
// the order of findMatchingFiles) of the same directory whose name equals it case-insensitively.
// An empty name, or a path holding a NUL byte, opens nothing.
OpenedFile openDictionaryFile(const std::string& path);

}  // namespace lumox
