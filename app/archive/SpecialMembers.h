// Members that are not regular files: symbolic links and directories. Each is a list entry like a
// file's (a link's bytes are its target, a directory has none), marked in the checksum trailer,
// so that a reader that knows no trailer restores a small file and lumox restores the link or
// the directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/archive/ArchiveTrailer.h"
#include "app/archive/FileActions.h"
#include "coding/FileDecoder.h"
#include "text/ByteStream.h"

namespace lumox {

enum class MemberKind { regular, symbolicLink, directory };

// The longest target a link entry may have: what the system allows a link to hold.
constexpr int32_t maxLinkTargetBytes = 4095;

// The target of the link `path`; nullopt, with errno, when it is not a link any more.
std::optional<std::string> readLinkTarget(const std::string& path);

// Codes the link or directory `path` as the list gave it (`listedSize` bytes): the FileType byte
// of a plain file, then a link's target. Its trailer record holds the link's or the directory's
// mode and time and the kind's flag; `changed` tells that it is no longer what was listed (its
// place in the data is kept all the same: zeros where a target went missing).
FileRecord encodeSpecialMember(ByteSink& sink, const std::string& path, MemberKind kind,
                               int64_t listedSize, bool& changed);

// The kind a trailer record marks; regular for none.
MemberKind kindOfRecord(const FileRecord& record);

// Restores a link or directory entry at `path` (from extractionPath) below the directory `root`,
// decoding its `size` bytes from `stored` and checking them against the record's digest. A link
// is created, never followed, and only where nothing has its name (an existing link with the
// same target is identical); its target is text, never a path lumox opens. A directory is made
// where none is, and given its stored mode (less `creationMask`) and time: its files are listed
// before it, so they are in it by now. Prints the per-file outcome as the file actions do.
// `expected` is the record's digest, or none for an archive without checksums.
FileOutcome restoreSpecialMember(DecodedFile& stored, int root, const std::string& path,
                                 const FileRecord& record, int64_t size,
                                 const ExpectedDigest& expected, mode_t creationMask);

// Whether `path` (from extractionPath) below `root` is a directory, reached without following a
// link: an archive without checksums holds a directory as an empty file listed after the files
// in it, which the directory they made already stands for.
bool isDirectoryAt(int root, const std::string& path);

}  // namespace lumox
