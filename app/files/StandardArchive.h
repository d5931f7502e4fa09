// "-" as the archive's name: the archive is written to standard output or read from standard
// input. The archive is kept in an unnamed temporary file meanwhile, since its writer reads the
// list back and its reader finds the checksums at its end; a pipe cut short leaves a cut
// archive there, which reads as incomplete like any other.
#pragma once

#include <cstdio>
#include <string>

namespace lumox {

constexpr const char* standardArchiveName = "-";

inline bool isStandardArchive(const std::string& name) { return name == standardArchiveName; }

// All of standard input in an unnamed temporary file, positioned at its start; null, with the
// reason reported on standard error, when standard input is a terminal or cannot be read.
FILE* spoolStandardInput();

// While it lives, standard output is standard error, so that the per-file lines and the
// statistics of a run that writes its archive to standard output do not mix with the archive;
// the archive's own output is kept aside. Refuses a terminal (refused()): an archive is no
// text to show.
class StandardOutputArchive {
public:
    StandardOutputArchive();
    ~StandardOutputArchive();
    StandardOutputArchive(const StandardOutputArchive&) = delete;
    StandardOutputArchive& operator=(const StandardOutputArchive&) = delete;

    bool refused() const { return spoolDescriptor < 0; }
    // A stream on the temporary file the archive is written to (each call a new one, the caller's
    // to close); null with errno on a failure.
    FILE* openSpool() const;
    // Copies the whole spool to the real standard output, once every stream on it is closed;
    // false, with errno, on a failed write.
    bool deliver();

private:
    int spoolDescriptor = -1;
    int archiveOutput = -1;  // the standard output the run was started with
};

}  // namespace lumox
