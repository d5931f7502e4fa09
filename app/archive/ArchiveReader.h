// Reading an archive of either form: the checks before anything is decoded, then every member
// decoded in list order and extracted, compared or tested, or the list shown without decoding.
// The one-stream form is decoded on this thread; the segmented form's segments on worker threads,
// a few ahead, while this thread restores the files from them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveSession.h"
#include "app/archive/ArchiveSurvey.h"
#include "app/archive/ArchiveTrailer.h"
#include "app/archive/FileActions.h"
#include "app/archive/MemberSelection.h"
#include "app/files/RestoredFile.h"
#include "app/files/SafePath.h"
#include "coding/FileDecoder.h"
#include "text/ByteStream.h"

namespace lumox {

class ArchiveReader {
public:
    explicit ArchiveReader(ArchiveSession& session);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Extracts (or compares) or, with --test, tests every member the names select; the exit
    // status.
    int run();
    // --list: per member "MODE  TIME  SIZE  NAME" (mode and time from the checksum trailer; an
    // archive without one shows "SIZE  NAME"), then "TOTAL bytes in N files, archive SIZE
    // bytes" (and ", K segments" for the segmented form). An archive that would not be
    // extracted is reported as extraction reports it.
    int list();

private:
    bool segmented() const { return header.kind == HeaderLine::Kind::segmented; }
    // The steps a reader of either form takes on each member. Decodes the member at `index` of
    // the list from `file` (started on its data) and extracts, compares or tests it; says what
    // became of it and keeps the run's status. `source` is what `file` reads: a file whose last
    // bits came from reads past the end of coded data is held (without checksums) until a later
    // file shows the data whole.
    FileOutcome restoreMember(std::size_t index, const ListEntry& entry, DecodedFile& file,
                              const ByteSource& source);
    // Held files are whole (every later file decoded without running out of data), or may hold
    // filler for their last bytes (the data were cut off) and are removed.
    void commitHeldFiles();
    void dropHeldFiles();
    // Reads the header and the list and checks them (ArchiveSurvey, SegmentedSurvey).
    void readList();
    // Before any file is decoded: what the survey found is reported, and the data are read as
    // if the file ended with them.
    void prepareData();
    void checkSelection();
    void checkDictionary();
    void decodeMembers();
    void decodeSegments();
    void dropUnselected(std::size_t index, FileDecoder& decoder, ByteSource& source);
    // "SIZE\tNAME: ", the start of a member's line.
    void printMemberLine(const ListEntry& entry) const;
    [[noreturn]] void stopAtCutOff(std::size_t index);
    void keepOrHold(RestoredFile& file, const std::string& name, const ByteSource& source);
    void keepStoredMetadata(RestoredFile& file, const FileRecord& record) const;
    FileOutcome testMember(const ListEntry& entry, const NameVerdict& target, DecodedFile& file,
                           const ExpectedDigest& expected);
    FileOutcome extractMember(std::size_t index, const ListEntry& entry, const NameVerdict& target,
                              DecodedFile& file, const ByteSource& source, const FileRecord* record,
                              const ExpectedDigest& expected);

    ArchiveSession& session;
    const CommandLine& command;
    LineReader lines;
    HeaderLine header;
    ArchiveSurvey survey;
    // Reading: the members the names after the archive's select (all without names).
    MemberSelection selection;
    // The process's umask, read once (reading it means setting it).
    const mode_t creationMask;
    // Stored names are restored below this directory (a descriptor, or AT_FDCWD).
    int extractionRoot;
    StoredNames storedNames;
    // --test: the digest of each file's decoded bytes, in list order.
    std::vector<uint64_t> testedDigests;
    // Files of an archive without checksums whose last bits were decoded from reads past the end
    // of its data. Those reads are what the coder's final byte leaves to the last few bits of
    // a whole archive, but also what a cut-off archive gives: only decoding the files after
    // them tells which. They keep their temporary names until then.
    struct HeldFile {
        RestoredFile file;
        std::string name;
    };
    std::vector<HeldFile> heldFiles;
    bool anyFileFailed = false;
    bool notedStrippedRoot = false;
};

}  // namespace lumox
