// The run driver: the create-mode list, then one walk over the list for both directions, and
// the statistics line.
#include "app/cli/RunDriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveListing.h"
#include "app/archive/ArchiveSurvey.h"
#include "app/archive/ArchiveTrailer.h"
#include "app/archive/ArchiveWalk.h"
#include "app/archive/FileActions.h"
#include "app/archive/ListOrder.h"
#include "app/archive/MemberSelection.h"
#include "app/archive/SpecialMembers.h"
#include "app/cache/ModelCache.h"
#include "app/cache/ModelPriming.h"
#include "app/cli/CommandLine.h"
#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "app/cli/KernelChoice.h"
#include "app/cli/NameInput.h"
#include "app/cli/ProgressLine.h"
#include "app/cli/RunStatistics.h"
#include "app/files/DirectoryWalk.h"
#include "app/files/FileHandle.h"
#include "app/files/FilePrefix.h"
#include "app/files/InterruptCleanup.h"
#include "app/files/MemberName.h"
#include "app/files/ProgramPath.h"
#include "app/files/RegularFile.h"
#include "app/files/RestoredFile.h"
#include "app/files/SafePath.h"
#include "app/files/StandardArchive.h"
#include "coding/CodedStream.h"
#include "coding/ContentDigest.h"
#include "coding/FileDecoder.h"
#include "coding/FileEncoder.h"
#include "coding/FilePlan.h"
#include "coding/RunContext.h"

namespace lumox {

namespace {

enum class RunMode { create, extract };

mode_t readUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

class Driver {
public:
    Driver(const CommandLine& line, const RunHooks& runHooks) : command(line), hooks(runHooks) {}
    ~Driver() {
        if (extractionRoot >= 0) close(extractionRoot);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    int run();

private:
    int runSteps();
    void openNamedArchive();
    void openStandardArchive();
    void writeList();
    void listMember(std::string path, MemberKind kind, int32_t& runningTotal,
                    const FilePlan& plan = {});
    void startProgress();
    void noteStrippedName(const MemberName& member);
    std::vector<std::string> gatherNames();
    void openArchive();
    void positionForData();
    void surveyForReading();
    void checkDictionary();
    void compressOne(ByteSink& sink, const ArchiveWalk& walk);
    void extractOne(ByteSource& source, ArchiveWalk& walk);
    [[noreturn]] void stopAtCutOff(ArchiveWalk& walk);
    void checkArchiveWrites();
    void closeOut(ByteSink* sink, ArchiveWalk& walk);
    void openExtractionRoot();
    void checkSelection();
    void dropUnselected(ByteSource& source, ArchiveWalk& walk);
    void keepStoredMetadata(RestoredFile& file, const FileRecord& record) const;
    void setPartialArchive(bool partial);
    void keepOrHold(RestoredFile& file, const std::string& name, const ByteSource& source);
    void commitHeldFiles();
    void dropHeldFiles();

    const CommandLine& command;
    const ConsoleMode consoleMode = detectConsoleMode();
    ConsoleNotes console{consoleMode};
    std::optional<ProgressLine> progress;  // on a terminal, while the files are coded
    std::optional<StandardOutputArchive> standardOutput;  // "-" when creating
    // Reading: the members the names after the archive's select (all without names).
    MemberSelection selection{command.fileNames};
    const RunHooks& hooks;
    RunContext context;
    RunMode mode = RunMode::create;
    FileHandle archive;
    PrimingDictionary primingDictionary;
    // What each listed file was when it was listed, in list order.
    // What each listed entry was when it was listed, in list order: where it is read from (the
    // path given or walked, which its stored name may shorten), what kind it is, and for a
    // regular file what fstat said.
    struct ListedMember {
        std::string path;
        MemberKind kind = MemberKind::regular;
        int64_t size = 0;
        struct stat info = {};
        FilePlan plan;  // a regular file's examination: how it is coded
    };
    std::vector<ListedMember> listedMembers;
    std::size_t codedFiles = 0;
    FileIdentity archiveFile;  // create mode: never stored as one of its own members
    LineReader lines;
    long listPosition = 0;
    int64_t startTime = 0;
    int32_t level = 0;
    // Create mode: the trailer being gathered. Extract mode: the archive's own, when it has one.
    ArchiveTrailer trailer;
    ArchiveSurvey survey;
    std::size_t fileIndex = 0;  // list lines done
    // Set while a create run has an archive that is not whole yet: a failure removes it.
    bool partialArchive = false;
    int archiveInterruptPlace = -1;  // where a terminating signal finds the partial archive
    bool anyFileFailed = false;
    bool notedStrippedRoot = false;
    bool notedStrippedParent = false;
    // The process's umask, read once (reading it means setting it).
    const mode_t creationMask = readUmask();
    // Stored names are restored below this directory (a descriptor, or AT_FDCWD).
    int extractionRoot = AT_FDCWD;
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
    // Reading: every file's decoding, one after another.
    std::optional<FileDecoder> fileDecoder;
};

std::vector<std::string> Driver::gatherNames() {
    if (!command.fileNames.empty()) return command.fileNames;
    std::vector<std::string> names;
    if (consoleMode.namePrompt) {
        printOut("Enter names of files to compress, followed by blank line\n");
        flushOut();
    }
    std::string line;
    while (readNameLine(stdin, line) && !line.empty()) names.push_back(line);
    return names;
}

void Driver::writeList() {
    const std::string& archiveName = command.archiveName;
    // Exclusive: a file (or a dangling link) that appeared since the check is left alone.
    archive.reset(standardOutput ? standardOutput->openSpool() : createExclusively(archiveName));
    if (archive == nullptr) fatalSystemError(archiveName);
    setPartialArchive(true);
    std::setvbuf(archive.get(), nullptr, _IOFBF, streamBufferBytes);
    struct stat archiveInfo;
    if (fstat(fileno(archive.get()), &archiveInfo) != 0) fatalSystemError(archiveName);
    archiveFile = identityOf(archiveInfo);
    // The header keeps the option as given: one digit.
    std::fprintf(archive.get(), "%s -%c\r\n", programName, static_cast<char>('0' + command.level));
    int32_t runningTotal = 0;
    const std::vector<std::string> given = gatherNames();
    const ExpandedNames expanded = expandDirectories(
        given, archiveFile, ExcludePatterns(command.excludes), command.followLinks);
    if (expanded.anySkipped) anyFileFailed = true;
    // Files in the order that codes them best; then links; then directories, each after
    // everything below it, so that a reader gives a directory its time once its files are in.
    for (const PlannedFile& file : orderForList(context.text, expanded.names))
        listMember(file.path, MemberKind::regular, runningTotal, file.plan);
    for (const std::string& path : expanded.links)
        listMember(path, MemberKind::symbolicLink, runningTotal);
    for (auto it = expanded.directories.rbegin(); it != expanded.directories.rend(); ++it)
        listMember(*it, MemberKind::directory, runningTotal);
    // An empty archive is what the format makes of no names, but seldom what was meant (a
    // mistyped archive name reads names from standard input).
    if (listedMembers.empty()) {
        printError(given.empty() ? "lumox: no files named: %s holds no files\n"
                                 : "lumox: %s holds no files\n",
                   displayName(archiveName).c_str());
    }
    writeChecksumMark(archive.get());
    std::putc(listTerminator, archive.get());
    checkArchiveWrites();
    // The list is read back through the same descriptor: the name is not looked up again.
    std::rewind(archive.get());
}

// One list line for the file, link or directory at `path`, or a message why there is none.
void Driver::listMember(std::string path, MemberKind kind, int32_t& runningTotal,
                        const FilePlan& plan) {
    if (kind == MemberKind::directory) {
        // Walked as "dir/"; the directory the run starts from, or "/", is no entry of its own.
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path == "." || path == "/" || path.ends_with("/.")) return;
    }
    const MemberName member = memberNameFor(path);
    if (member.refused) {
        printError("lumox: %s: name holds a '..' component, not stored\n",
                   displayName(path).c_str());
        anyFileFailed = true;
        return;
    }
    ListedMember listed{path, kind, 0, {}, plan};
    ListResult result = ListResult::skipped;
    if (kind == MemberKind::regular) {
        result = writeListEntry(archive.get(), path, member.name, runningTotal, archiveFile,
                                &listed.info);
        listed.size = listed.info.st_size;
    } else {
        const std::optional<std::string> target =
            kind == MemberKind::symbolicLink ? readLinkTarget(path) : std::string();
        if (!target) {
            reportSystemError(path);
        } else {
            listed.size = static_cast<int64_t>(target->size());
            result =
                writeMeasuredEntry(archive.get(), path, member.name, listed.size, runningTotal);
        }
    }
    if (result == ListResult::skipped) anyFileFailed = true;
    if (result == ListResult::listed) {
        noteStrippedName(member);
        listedMembers.push_back(std::move(listed));
    }
    if (result == ListResult::overLimit) {
        // Kept on purpose: without its 0x1A it reads as incomplete.
        setPartialArchive(false);
        checkArchiveWrites();
        endRun();
    }
}

// Leading '/' and "../" are left out of stored names (memberNameFor), as tar does, with one note
// per run for each.
void Driver::noteStrippedName(const MemberName& member) {
    if (member.strippedRoot && !notedStrippedRoot) {
        printError("lumox: removing leading '/' from member names\n");
        notedStrippedRoot = true;
    }
    if (member.strippedParent && !notedStrippedParent) {
        printError("lumox: removing leading '../' from member names\n");
        notedStrippedParent = true;
    }
}

// On a terminal, the status line under the per-file lines, from the list's totals; with -q, the
// per-file lines are dropped (the statistics line, printed after, stays).
void Driver::startProgress() {
    if (!consoleMode.progressCounter && !command.quiet) return;
    progress.emplace(stdout, consoleMode.progressCounter, !command.quiet);
    if (mode == RunMode::create) {
        int64_t bytes = 0;
        for (const ListedMember& listed : listedMembers) bytes += listed.size;
        progress->start(static_cast<int64_t>(listedMembers.size()), bytes);
    } else {
        progress->start(static_cast<int64_t>(survey.fileCount), survey.listedBytes);
    }
}

void Driver::checkArchiveWrites() {
    if (std::fflush(archive.get()) != 0 || std::ferror(archive.get()))
        fatalSystemError(command.archiveName);
}

void Driver::openArchive() {
    const std::string& archiveName = command.archiveName;
    const char* header = lines.readLine(archive.get());
    if (header == nullptr || std::strncmp(header, headerPrefix, headerPrefixLength) != 0)
        fatal("%s: not a lumox file\n", displayName(archiveName).c_str());
    if (const char* problem = headerProblem(header))
        fatal("lumox: Archive %s is damaged: list line 1: %s\n", displayName(archiveName).c_str(),
              problem);
    level = levelOfHeader(header);
    // The tables are filled by priming, or by a saved primed model (primeModelCached).
    context.model.createHistory(level, TableFill::none);
    listPosition = std::ftell(archive.get());
}

void Driver::positionForData() {
    // A reading run's survey has left the archive just after the 0x1A.
    if (mode == RunMode::create) std::fseek(archive.get(), 0, SEEK_END);
}

// Before any file is decoded: the list is one a writer made, the data end where the trailer
// begins (or at the end of the file), and the trailer covers this list.
void Driver::surveyForReading() {
    const std::string& archiveName = command.archiveName;
    survey = surveyArchive(archive.get(), lines, level);
    if (!survey.failure.empty() && !survey.restoreUnchecked)
        fatal("%sArchive %s is %s\n", messagePrefix(survey.failure),
              displayName(archiveName).c_str(), survey.failure.c_str());
    if (survey.restoreUnchecked) {
        printError("lumox: the checksums of %s are cut off, so damage to it cannot be detected\n",
                   displayName(archiveName).c_str());
    } else if (survey.trailer.state == TrailerState::absent) {
        printError("lumox: %s holds no checksums, so damage to it cannot be detected\n",
                   displayName(archiveName).c_str());
    }
    trailer = survey.trailer.trailer;
    // The decoder reads the data as if the file ended with them, as it does without a trailer.
    archive.reset(openFilePrefix(archive.get(), survey.dataEnd));
    if (archive == nullptr) fatalSystemError(archiveName);
    std::setvbuf(archive.get(), nullptr, _IOFBF, streamBufferBytes);
    std::fseek(archive.get(), survey.dataStart, SEEK_SET);
}

// Names after an existing archive select what is extracted, compared or tested; one that
// selects nothing ends the run before anything is decoded, as a mistyped name would otherwise
// go unnoticed among the files that are.
void Driver::checkSelection() {
    if (selection.selectsAll()) return;
    const long dataPosition = std::ftell(archive.get());
    std::fseek(archive.get(), listPosition, SEEK_SET);
    LineReader listLines;
    for (std::size_t i = 0; i < survey.fileCount; ++i) {
        const char* line = listLines.readLine(archive.get());
        if (line == nullptr) break;
        selection.selects(parseListLine(line).name);
    }
    std::fseek(archive.get(), dataPosition, SEEK_SET);
    const std::vector<std::string> unmatched = selection.unmatched();
    for (const std::string& name : unmatched)
        printError("lumox: %s: not found in the archive\n", displayName(name).c_str());
    if (!unmatched.empty()) endRun();
}

// A member no name selects is decoded and dropped without a line: the data are one stream.
void Driver::dropUnselected(ByteSource& source, ArchiveWalk& walk) {
    const ListEntry& entry = walk.entry();
    FileDecoder& decoder = *fileDecoder;
    decoder.start(source, entry.size);
    for (int32_t i = 0; i < entry.size && !decoder.dataCutOff(); ++i) decoder.next();
    if (decoder.dataCutOff()) {
        printOut("%d\t%s: not restored: the archive ends inside its data\n", entry.size,
                 displayName(entry.name).c_str());
        stopAtCutOff(walk);
    }
    if (decoder.status() == DecodeStatus::damaged) {
        fatal("lumox: Archive %s is damaged: the data after %s cannot be found\n",
              displayName(command.archiveName).c_str(), displayName(entry.name).c_str());
    }
}

// Every file of an archive primed with other bytes than its creator's would come out wrong.
void Driver::checkDictionary() {
    if (mode == RunMode::create) {
        trailer.dictionaryDigest = primingDictionary.digest;
        return;
    }
    // At level 0 the priming leaves the model untouched and the data do not depend on it.
    if (level == 0 || survey.trailer.state != TrailerState::valid) return;
    if (trailer.dictionaryDigest != primingDictionary.digest) {
        fatal(
            "lumox: Archive %s was created with a different dictionary: %s is not the one it "
            "was primed with\n",
            displayName(command.archiveName).c_str(), displayName(primingDictionary.path).c_str());
    }
}

void Driver::compressOne(ByteSink& sink, const ArchiveWalk& walk) {
    const ListEntry& entry = walk.entry();
    // What the list says of this file, in list order.
    const ListedMember& listedMember = listedMembers.at(codedFiles++);
    const std::string& path = listedMember.path;
    const struct stat& listed = listedMember.info;
    if (listedMember.kind != MemberKind::regular) {
        bool changed = false;
        FileRecord record = encodeSpecialMember(sink, path, listedMember.kind, entry.size, changed);
        printOut(" -> %4ld   \n", std::ftell(archive.get()) - walk.dataPosition());
        if (changed) {
            printError("lumox: %s: changed while being archived\n", displayName(path).c_str());
            record.flags |= fileChangedWhileArchived;
            anyFileFailed = true;
        }
        trailer.files.push_back(record);
        checkArchiveWrites();
        return;
    }
    const MemberFile member = openMember(AT_FDCWD, path, archiveFile);
    FileHandle file;
    FileRecord record;
    if (member.status == MemberOpen::opened) {
        file.reset(fdopen(member.descriptor, "rb"));
        if (file == nullptr) fatalSystemError(path);
        std::setvbuf(file.get(), nullptr, _IOFBF, streamBufferBytes);
        struct stat info;
        if (fstat(fileno(file.get()), &info) == 0) {
            record.mode = static_cast<uint32_t>(info.st_mode & 07777);
            record.modifiedNanoseconds =
                static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        }
        FileEncoder encoder(context.text, level, context.notes);
        const std::optional<EncodedFile> encoded =
            encoder.encode(listedMember.plan, file.get(), entry.size, sink);
        if (!encoded) fatalSystemError("tmpfile");
        record.digest = encoded->digest;
    } else {
        // Gone or replaced since it was listed: its place in the data is kept, so that every
        // later file is still found.
        ContentDigest zeros;
        sink.put(fileTypePlain);
        for (int32_t i = 0; i < entry.size; ++i) {
            sink.put(0);
            zeros.add(0);
        }
        record.digest = zeros.value();
    }
    printOut(" -> %4ld   \n", std::ftell(archive.get()) - walk.dataPosition());
    // A file that shrank was coded with zeros up to its listed size, one that grew without
    // what it gained; either way it is not what the list says.
    struct stat after;
    if (file == nullptr || fstat(fileno(file.get()), &after) != 0 || changedSince(listed, after)) {
        printError("lumox: %s: changed while being archived\n", displayName(path).c_str());
        record.flags |= fileChangedWhileArchived;
        anyFileFailed = true;
    } else if (std::ferror(file.get())) {
        reportSystemError(path);
        anyFileFailed = true;
    }
    trailer.files.push_back(record);
    file.reset();
    checkArchiveWrites();
}

// A restored file gets the mode it was stored with, less the bits the umask takes away (as tar
// does for a user other than root), never set-user-ID, set-group-ID or sticky; and its
// modification time. A record without either (an archive of a run that could not read them)
// leaves the file as it is created.
void Driver::keepStoredMetadata(RestoredFile& file, const FileRecord& record) const {
    if (record.mode == 0 && record.modifiedNanoseconds == 0) return;
    file.keepMetadata(static_cast<mode_t>(record.mode) & 0777 & ~creationMask,
                      record.modifiedNanoseconds);
}

void Driver::extractOne(ByteSource& source, ArchiveWalk& walk) {
    const ListEntry& entry = walk.entry();
    ExpectedDigest expected;
    bool changedWhileArchived = false;
    const FileRecord* record =
        fileIndex < trailer.files.size() ? &trailer.files[fileIndex] : nullptr;
    if (fileIndex < trailer.files.size()) {
        expected = trailer.files[fileIndex].digest;
        changedWhileArchived = (trailer.files[fileIndex].flags & fileChangedWhileArchived) != 0;
    }
    FileDecoder& decoder = *fileDecoder;
    // The listed size bounds the text stream the decoder copies out of the coder.
    decoder.start(source, entry.size);
    StoredKind kind = entry.size == 0 ? StoredKind::emptyEntry : StoredKind::file;
    if (record != nullptr) {
        kind = kindOfRecord(*record) == MemberKind::directory ? StoredKind::directory
                                                              : StoredKind::file;
    }
    const NameVerdict target = storedNames.admit(entry.name, kind);
    if (target.strippedRoot && !notedStrippedRoot) {
        printError("lumox: removing leading '/' from stored names\n");
        notedStrippedRoot = true;
    }
    FileOutcome outcome = FileOutcome::notRestored;
    if (command.action == CommandLine::Action::test) {
        outcome = testFile(decoder, entry.size, expected, testedDigests.emplace_back());
        // What extraction would refuse, or compare with a file stored before it and find
        // different, is no whole file of the archive either.
        const char* refusal = nullptr;
        if (!target.refusal.empty()) {
            refusal = target.refusal.c_str();
        } else if (target.storedBefore &&
                   testedDigests[target.earlierEntry] != testedDigests.back()) {
            refusal = "stored before with other bytes";
        }
        if (refusal != nullptr) {
            printError("lumox: %s: %s, would not be extracted\n", displayName(entry.name).c_str(),
                       displayName(refusal).c_str());
            if (outcome == FileOutcome::restored) outcome = FileOutcome::notRestored;
        }
    } else if (!target.refusal.empty()) {
        printError("lumox: %s: %s, not extracted\n", displayName(entry.name).c_str(),
                   displayName(target.refusal).c_str());
        outcome = skipFile(decoder, entry.size);
    } else if (record != nullptr && kindOfRecord(*record) != MemberKind::regular) {
        outcome = restoreSpecialMember(decoder, extractionRoot, target.path, *record, entry.size,
                                       expected, creationMask);
    } else if (record == nullptr && entry.size == 0 && isDirectoryAt(extractionRoot, target.path)) {
        FileRecord directory;
        directory.flags = fileIsDirectory;
        outcome = restoreSpecialMember(decoder, extractionRoot, target.path, directory, 0, expected,
                                       creationMask);
    } else {
        ExtractionTarget opened = openExtractionTarget(extractionRoot, target.path);
        switch (opened.state) {
            case ExtractionTarget::State::existing:
                std::setvbuf(opened.file.get(), nullptr, _IOFBF, streamBufferBytes);
                outcome = compareFile(decoder, opened.file.get(), entry.size, expected);
                break;
            case ExtractionTarget::State::created: {
                std::setvbuf(opened.restored.stream(), nullptr, _IOFBF, streamBufferBytes);
                if (record != nullptr) keepStoredMetadata(opened.restored, *record);
                // Without a digest, a file before the last is named only once it is known not to
                // rest on reads past the end of the data.
                // The last file's last bits rest on such reads in every whole archive, but that
                // it is whole is known only where the data are known to end.
                const bool nameNow = expected.has_value() || level == 0 ||
                                     (fileIndex + 1 == survey.fileCount && survey.dataEndKnown);
                outcome = extractFile(decoder, opened.restored, entry.size, target.path, expected,
                                      nameNow);
                if (!nameNow && outcome == FileOutcome::restored)
                    keepOrHold(opened.restored, target.path, source);
                break;
            }
            case ExtractionTarget::State::blocked:
                printError("lumox: %s: %s, not extracted\n", displayName(entry.name).c_str(),
                           displayName(opened.obstacle).c_str());
                outcome = skipFile(decoder, entry.size);
                break;
            case ExtractionTarget::State::failed:
                reportSystemError(entry.name, opened.error);
                outcome = skipFile(decoder, entry.size);
                break;
        }
    }
    // Its bytes are what was read while it changed: whole as coded, but not the file that was
    // listed.
    if (outcome == FileOutcome::restored && changedWhileArchived) {
        printError("lumox: %s: changed while being archived, restored as it was read\n",
                   displayName(entry.name).c_str());
        outcome = FileOutcome::notRestored;
    }
    if (outcome != FileOutcome::restored) anyFileFailed = true;
    if (outcome == FileOutcome::checksumMismatch) {
        printError("lumox: Archive %s is damaged: %s does not match its checksum\n",
                   displayName(command.archiveName).c_str(), displayName(entry.name).c_str());
    }
    if (outcome == FileOutcome::cutOff) stopAtCutOff(walk);
    if (decoder.status() == DecodeStatus::damaged) {
        fatal("lumox: Archive %s is damaged: the data after %s cannot be found\n",
              displayName(command.archiveName).c_str(), displayName(entry.name).c_str());
    }
}

void Driver::keepOrHold(RestoredFile& file, const std::string& name, const ByteSource& source) {
    if (source.bytesPastEnd() > 0) {
        heldFiles.push_back({std::move(file), name});
        return;
    }
    if (!file.commit()) {
        reportSystemError(name);
        anyFileFailed = true;
    }
}

// Every file after the held ones decoded without running out of data: they were whole.
void Driver::commitHeldFiles() {
    for (HeldFile& held : heldFiles) {
        if (!held.file.commit()) {
            reportSystemError(held.name);
            anyFileFailed = true;
        }
    }
    heldFiles.clear();
}

// The data were cut off (or the run ends otherwise): held files may hold filler for their last
// bytes and are removed.
void Driver::dropHeldFiles() {
    for (HeldFile& held : heldFiles) {
        held.file.discard();
        printError(
            "lumox: %s: not kept: its last bytes were read past the end of the archive's data\n",
            displayName(held.name).c_str());
    }
    heldFiles.clear();
}

// The data end before the current file's last byte: it and every file after it are not
// restored, and nothing more is decoded.
void Driver::stopAtCutOff(ArchiveWalk& walk) {
    const std::string name = walk.entry().name;
    dropHeldFiles();
    walk.leaveData();
    while (walk.nextEntry())
        printOut("%d\t%s: not restored\n", walk.entry().size,
                 displayName(walk.entry().name).c_str());
    // With an intact trailer the data did not end early: they were read wrong.
    const bool damaged = survey.trailer.state == TrailerState::valid;
    fatal("%sArchive %s is %s: its data end inside %s\n", damaged ? "lumox: " : "",
          displayName(command.archiveName).c_str(), damaged ? "damaged" : "incomplete",
          displayName(name).c_str());
}

void Driver::closeOut(ByteSink* sink, ArchiveWalk& walk) {
    walk.enterData();
    if (sink != nullptr) {
        sink->flush();
        // Written last, so that a run stopped before this point leaves an archive without it,
        // whose data then read as cut off.
        const std::string bytes = encodeTrailer(trailer);
        std::fwrite(bytes.data(), 1, bytes.size(), archive.get());
        checkArchiveWrites();
    }
    std::fseek(archive.get(), 0, SEEK_END);
    RunFigures figures;
    figures.created = mode == RunMode::create;
    // A reading run's stream ends with the coded data; the trailer counts as the archive's.
    figures.archiveBytes =
        mode == RunMode::create ? std::ftell(archive.get()) : static_cast<long>(survey.archiveSize);
    figures.fileBytes = walk.runningTotal();
    figures.elapsedMs = processorMilliseconds() - startTime;
    figures.peakMemoryBytes = context.model.tally.peak;
    printStatistics(figures);
    if (std::fclose(archive.release()) != 0 && mode == RunMode::create)
        fatalSystemError(command.archiveName);
    setPartialArchive(false);
}

// --directory: stored names are resolved below the directory's descriptor, as they are below
// the current directory otherwise; the directory itself must exist.
void Driver::openExtractionRoot() {
    extractionRoot = open(command.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (extractionRoot < 0) fatalSystemError(command.directory);
}

// While it is set, a failed run or a terminating signal removes the archive being created.
void Driver::setPartialArchive(bool partial) {
    // An archive on its way to standard output is only a temporary file: nothing to remove.
    partialArchive = partial && !standardOutput;
    if (partialArchive) {
        archiveInterruptPlace = removeOnInterrupt(AT_FDCWD, command.archiveName);
    } else {
        keepOnInterrupt(std::exchange(archiveInterruptPlace, -1));
    }
}

// The archive named: read when it exists, created when it does not.
void Driver::openNamedArchive() {
    const std::string& archiveName = command.archiveName;
    const RegularFile probe = openRegularFile(AT_FDCWD, archiveName);
    if (probe.status == RegularOpen::notRegular ||
        (probe.status == RegularOpen::opened && lseek(probe.descriptor, 0, SEEK_CUR) < 0)) {
        if (probe.descriptor >= 0) close(probe.descriptor);
        fatal("lumox: %s: the archive must be a regular, seekable file\n",
              displayName(archiveName).c_str());
    }
    if (probe.status == RegularOpen::failed &&
        (probe.error != ENOENT || command.needsExistingArchive()))
        fatalSystemError(archiveName, probe.error);
    mode = probe.status == RegularOpen::opened ? RunMode::extract : RunMode::create;
    if (mode == RunMode::extract) {
        archive.reset(fdopen(probe.descriptor, "rb"));
        if (archive == nullptr) fatalSystemError(archiveName);
        std::setvbuf(archive.get(), nullptr, _IOFBF, streamBufferBytes);
    }
}

// "-": names on the command line make an archive, written to standard output; without them an
// archive is read from standard input, as tar reads "-f -".
void Driver::openStandardArchive() {
    if (command.action == CommandLine::Action::createOrRead && !command.fileNames.empty() &&
        command.directory.empty()) {
        mode = RunMode::create;
        standardOutput.emplace();
        if (standardOutput->refused()) endRun();
        return;
    }
    mode = RunMode::extract;
    archive.reset(spoolStandardInput());
    if (archive == nullptr) endRun();
    std::setvbuf(archive.get(), nullptr, _IOFBF, streamBufferBytes);
}

// A create that fails leaves no partial archive that could be taken for a whole one.
int Driver::run() {
    try {
        return runSteps();
    } catch (...) {
        if (partialArchive) {
            archive.reset();
            std::remove(command.archiveName.c_str());
            setPartialArchive(false);
        }
        dropHeldFiles();
        throw;
    }
}

int Driver::runSteps() {
    startTime = processorMilliseconds();
    context.model.kernel = chosenKernelForm();
    context.notes = &console;
    context.text.notes = &console;
    context.text.dictionaryDirectory = dictionaryDirectory(primingDictionaryName);

    // Only an archive that does not exist is created: one that exists but cannot be read is
    // reported, never truncated; listing, testing and extracting elsewhere never create one.
    // The list and the data are found by seeking, so only a regular file can be read; the
    // check is made on the descriptor that is then read.
    const std::string& archiveName = command.archiveName;
    if (isStandardArchive(archiveName)) {
        openStandardArchive();
    } else {
        openNamedArchive();
    }
    if (!command.directory.empty()) openExtractionRoot();
    // Reading takes -T as the number of threads it may use; the one-stream form uses one.
    if (mode == RunMode::create && command.threads != CommandLine::singleStream)
        fatal("lumox: this build cannot create segmented archives (-T) yet\n");
    if (mode == RunMode::create) {
        writeList();
        if (hooks.listWritten) hooks.listWritten();
    }

    openArchive();
    if (mode == RunMode::extract) {
        surveyForReading();
        checkSelection();
    }
    primingDictionary = takePrimingDictionary(executableDirectory());
    checkDictionary();
    primeModelCached(context, primingDictionary, command.verbose);
    positionForData();
    const long dataStart = std::ftell(archive.get());
    std::unique_ptr<ByteSink> sink;
    std::unique_ptr<ByteSource> source;
    if (mode == RunMode::create) {
        trailer.listDigest = textPartDigest(archive.get(), dataStart);
        sink = makeArchiveSink(context.model, archive.get());
    } else {
        source = makeArchiveSource(context.model, archive.get());
        fileDecoder.emplace(context.text, level, context.notes);
    }
    ArchiveWalk walk(archive.get(), listPosition, std::ftell(archive.get()));
    startProgress();
    while (walk.nextEntry()) {
        const ListEntry& entry = walk.entry();
        const bool selected = mode == RunMode::create || selection.selects(entry.name);
        if (selected) printOut("%d\t%s: ", entry.size, displayName(entry.name).c_str());
        if (progress) progress->fileStarted(entry.size);
        walk.enterData();
        if (mode == RunMode::create) {
            compressOne(*sink, walk);
        } else if (selected) {
            extractOne(*source, walk);
        } else {
            dropUnselected(*source, walk);
        }
        walk.leaveData();
        if (progress) progress->fileDone();
        fileIndex += 1;
    }
    progress.reset();
    // Cut off before the trailer it was written with, an archive may have lost the bytes the held
    // files' last bits were decoded from.
    if (survey.dataEndKnown) {
        commitHeldFiles();
    } else {
        dropHeldFiles();
    }
    closeOut(sink.get(), walk);
    if (standardOutput && !standardOutput->deliver()) fatalSystemError("standard output");
    flushOut();
    if (!survey.failure.empty()) {
        printError("%sArchive %s is %s\n", messagePrefix(survey.failure),
                   displayName(command.archiveName).c_str(), survey.failure.c_str());
        return exitFailure;
    }
    return anyFileFailed ? exitFailure : 0;
}

// The request the command line makes, carried out; its exit status.
int runRequest(int argc, const char* const* argv, const RunHooks& hooks) {
    try {
        const CommandLine command = parseCommandLine(argc, argv);
        switch (command.request) {
            case CommandLine::Request::run:
                break;
            case CommandLine::Request::usage:
            case CommandLine::Request::usageFailure:
                printUsage();
                return command.request == CommandLine::Request::usage ? 0 : exitFailure;
            case CommandLine::Request::help:
                printHelp();
                return 0;
            case CommandLine::Request::version:
                printVersion();
                return 0;
        }
        if (command.action == CommandLine::Action::list) {
            if (!isStandardArchive(command.archiveName))
                return listArchive(command.archiveName, command.fileNames);
            FILE* spooled = spoolStandardInput();
            return spooled != nullptr ? listArchive(command.archiveName, spooled, command.fileNames)
                                      : exitFailure;
        }
        Driver driver(command, hooks);
        return driver.run();
    } catch (const RunEnded& ended) {
        flushOut();
        return ended.status;
    } catch (const std::bad_alloc&) {
        printError("Out of memory\n");
        return exitFailure;
    }
}

}  // namespace

int runDriver(int argc, const char* const* argv) { return runDriver(argc, argv, RunHooks{}); }

int runDriver(int argc, const char* const* argv, const RunHooks& hooks) {
    occupyClosedStandardDescriptors();
    const int status = runRequest(argc, argv, hooks);
    return outputReached() ? status : exitFailure;
}

}  // namespace lumox