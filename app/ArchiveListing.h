// `lumox --list ARCHIVE`: the stored files, one line each, and their total, read from the
// archive's text part alone, so that nothing is decoded.
#pragma once

#include <string>

namespace lumox {

// Prints "SIZE  NAME" per file, then "TOTAL bytes in N files, archive SIZE bytes". Returns the
// exit status: 0, or 1 after reporting an archive that cannot be read or listed.
int listArchive(const std::string& archiveName);

}  // namespace lumox
