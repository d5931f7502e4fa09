// Creating an archive: the names gathered, examined and ordered, the header and the list, every
// member coded in list order into one byte sink, then the checksum trailer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    int32_t size = 0;
    struct stat info = {};
    FilePlan plan;
};

class ArchiveWriter {
public:
    // `listWritten`, when set, is called once the list is written and before any file is coded
    // (a test acts there).
    ArchiveWriter(ArchiveSession& session, std::function<void()> listWritten = {});
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The whole create; the exit status. A create that fails or is ended by a signal removes
    // the archive it was writing, except the one the 2 GB rule leaves without its 0x1A.
    int run();

    // The steps a writer of any archive form takes. Creates the archive file (exclusively, or
    // the spool of standard output) and writes the header and the list: gathers the names
    // (from the command line or standard input), walks directories, examines and orders the
    // files, and lists each member.
    void writeList();
    // The members as listed.
    const std::vector<ListedMember>& members() const { return listed; }
    // How a member's coding went.
    struct MemberCoding {
        FileRecord record;     // its trailer record
        bool changed = false;  // not what was listed any more (its record says so)
        int readError = 0;     // errno of a failed read, 0 for none
    };
    // Codes one listed member into `sink`: a regular file through the FileEncoder of its plan,
    // a link or directory as SpecialMembers codes it. A member gone or changed since it was
    // listed keeps its place (zeros up to its listed size).
    MemberCoding encodeMember(const ListedMember& member, ByteSink& sink);
    // Says what went wrong with a member's coding, if anything (the run then fails).
    void reportMember(const ListedMember& member, const MemberCoding& coding);
    // The trailer after the coded data, then the archive is closed and delivered.
    void finish(ArchiveTrailer& trailer, int64_t fileBytes);
    bool anyFailed() const { return anyFileFailed; }

private:
    int runSteps();
    std::vector<std::string> gatherNames();
    void listMember(std::string path, MemberKind kind, int32_t& runningTotal,
                    const FilePlan& plan = {});
    void setPartialArchive(bool partial);

    ArchiveSession& session;
    const CommandLine& command;
    std::function<void()> onListWritten;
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
