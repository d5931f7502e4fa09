// Creating an archive: the names gathered, examined and ordered, the header and the list, every
// member coded in list order, then the checksum trailer. The one-stream form codes every member
// into one arithmetic-coded stream; the segmented form (-T) cuts the members' filtered bytes into
// segments coded on worker threads, and its trailer indexes them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveSession.h"
#include "app/archive/ArchiveTrailer.h"
#include "app/archive/SpecialMembers.h"
#include "app/files/RegularFile.h"
#include "app/files/StandardArchive.h"
#include "coding/FilePlan.h"
#include "text/ByteStream.h"

namespace lumox {

// A list entry as it was listed, in list order: where it is read from (the path given or walked,
// which its stored name may shorten), its stored name and listed size, what kind it is, what
// fstat said of a regular file, and how its examination plans to code it.
struct ListedMember {
    std::string path;
    std::string storedName;
    MemberKind kind = MemberKind::regular;
    int64_t size = 0;
    struct stat info = {};
    FilePlan plan;
};

class ArchiveWriter {
public:
    // `listWritten`, when set, is called once the list is written and before any file is coded
    // (a test acts there). The command's -T chooses the form; `segmentSize`, when not 0, replaces
    // the level's segment size (so that a test makes many segments of little data).
    ArchiveWriter(ArchiveSession& session, std::function<void()> listWritten = {},
                  uint64_t segmentSize = 0);
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The whole create; the exit status. A create that fails or is ended by a signal removes
    // the archive it was writing, except the one the 2 GB rule leaves without its 0x1A.
    int run();

private:
    // How a member's coding went.
    struct MemberCoding {
        FileRecord record;     // its trailer record
        bool changed = false;  // not what was listed any more (its record says so)
        int readError = 0;     // errno of a failed read, 0 for none
    };
    int runSteps();
    // Creates the archive file (exclusively, or the spool of standard output) and writes the
    // header and the list: gathers the names (from the command line or standard input), walks
    // directories, examines and orders the files, and lists each member.
    void writeList();
    std::vector<std::string> gatherNames();
    void listMember(std::string path, MemberKind kind, int64_t& runningTotal,
                    const FilePlan& plan = {});
    // Every member in list order, then the trailer: into one coded stream, or into segments.
    void codeOneStream(uint64_t listDigest, int64_t fileBytes);
    void codeSegments(uint64_t listDigest, int64_t fileBytes);
    // Codes one listed member into `sink`: a regular file through the FileEncoder of its plan,
    // a link or directory as SpecialMembers codes it. A member gone or changed since it was
    // listed keeps its place (zeros up to its listed size).
    MemberCoding encodeMember(const ListedMember& member, ByteSink& sink);
    // Says what went wrong with a member's coding, if anything (the run then fails).
    void reportMember(const ListedMember& member, const MemberCoding& coding);
    // The trailer's bytes after the coded data, then the archive is closed and delivered.
    void finish(const std::string& trailer, int64_t fileBytes,
                std::optional<int64_t> workerBytes = std::nullopt);
    void setPartialArchive(bool partial);

    ArchiveSession& session;
    const CommandLine& command;
    std::function<void()> onListWritten;
    const ListForm form;
    const uint64_t testSegmentSize;                       // 0: the level's
    std::optional<StandardOutputArchive> standardOutput;  // "-" when creating
    std::vector<ListedMember> listed;
    FileIdentity archiveFile;  // never stored as one of its own members
    // Set while the archive is not whole yet: a failure or a terminating signal removes it.
    bool partialArchive = false;
    int archiveInterruptPlace = -1;  // where a terminating signal finds the partial archive
    bool anyFileFailed = false;
    bool notedStrippedRoot = false;
    bool notedStrippedParent = false;
};

}  // namespace lumox
