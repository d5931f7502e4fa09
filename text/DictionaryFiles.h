// Finding, opening and reading dictionary files beside the program: names are matched without
// regard to letter case, so that a run reads the same files on every file system, and every
// reader of a dictionary (the loader and discovery) parses it with the functions here.
#pragma once

#include <cstdint>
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

// A dictionary file holds, in order: a count line, six charsets (a line of capital letters,
// then one of small letters, each), then one word per line. Lines end at a byte below 0x20
// (discovery and the word reader) or at one up to 0x20 (charset lines); a CR takes the byte
// after it along. Archives depend on every one of these readings.

// Line 1 as the loader reads it: white space, a sign and digits as by "%d", then up to a byte
// below 0x20 (so an empty first line takes the next line with it).
void skipCountLine(FILE* file);
// A line of bytes 32 and above, as discovery passes line 1 and the capital letters.
void skipTextLine(FILE* file);
// A charset line: its bytes above 0x20.
std::string readCharsetLine(FILE* file);
// A line of bytes 32 and above; false at the end of the file, where a last line without its
// line end is dropped.
bool readTextLine(FILE* file, std::string& line);
// Everything from here to the end (the word lines, parsed by the word tables).
std::vector<uint8_t> readRest(FILE* file);

}  // namespace lumox
