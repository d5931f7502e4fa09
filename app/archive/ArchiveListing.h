// `lumox --list ARCHIVE`: the stored files, one line each, and their total, read from the
// archive's text part alone, so that nothing is decoded.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lumox {

// Prints per file "MODE  TIME  SIZE  NAME" (mode and modification time from the checksum
// trailer; an archive without one shows "SIZE  NAME"), then "TOTAL bytes in N files, archive
// SIZE bytes". An archive that would not be extracted (incomplete, a damaged list or trailer)
// is reported as extraction reports it. Returns the exit status.
// With names, only the members they select (MemberSelection); a name that selects nothing is an
// error, reported before anything is listed.
int listArchive(const std::string& archiveName, const std::vector<std::string>& names = {});
// The same for an archive already open (standard input's, spooled); takes `archive` over.
int listArchive(const std::string& archiveName, FILE* archive,
                const std::vector<std::string>& names = {});

}  // namespace lumox
