// Creating an archive.
#include "app/archive/ArchiveWriter.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveSurvey.h"
#include "app/archive/ListOrder.h"
#include "app/archive/SegmentedFormat.h"
#include "app/archive/SegmentedSink.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "app/files/DirectoryWalk.h"
#include "app/files/ExcludePatterns.h"
#include "app/files/InterruptCleanup.h"
#include "app/files/MemberName.h"
#include "app/files/SafePath.h"
#include "coding/CodedStream.h"
#include "coding/ContentDigest.h"
#include "coding/FileEncoder.h"
#include "model/ModelImage.h"

namespace lumox {

namespace {

// The longest name line kept whole; what a line holds past it is read and dropped, so the name
// (then refused: the archive's list cannot hold it) never splits into a second name.
constexpr std::size_t maxNameLineKept = 1 << 16;

// Reads the next line into `name` without its CR bytes and line feed. False at the end of the
// input or at 0x1A, except for a last line that ends there without a line feed, which is still
// a name.
bool readNameLine(FILE* in, std::string& name) {
    name.clear();
    for (;;) {
        const int c = getc_unlocked(in);
        // As for the archive's own lines: 0x1A ends the input (a line it cuts is lost), CR is
        // dropped.
        if (c == listTerminator) return false;
        if (c == EOF) return !name.empty();
        if (c == '\n') return true;
        if (c == '\r') continue;
        if (name.size() < maxNameLineKept) name += static_cast<char>(c);
    }
}

}  // namespace

ArchiveWriter::ArchiveWriter(ArchiveSession& runSession, std::function<void()> listWritten,
                             uint64_t segmentSize)
    : session(runSession),
      command(runSession.command),
      onListWritten(std::move(listWritten)),
      form(runSession.command.threads == CommandLine::singleStream ? ListForm::oneStream
                                                                   : ListForm::segmented),
      testSegmentSize(segmentSize) {}

int ArchiveWriter::run() {
    try {
        return runSteps();
    } catch (...) {
        if (partialArchive) {
            session.archive.reset();
            std::remove(command.archiveName.c_str());
            setPartialArchive(false);
        }
        throw;
    }
}

int ArchiveWriter::runSteps() {
    if (isStandardArchive(command.archiveName)) {
        standardOutput.emplace();
        if (standardOutput->refused()) endRun();
    }
    writeList();
    if (onListWritten) onListWritten();
    session.setLevel(command.level);
    session.takeDictionary();
    session.prime();
    FILE* archive = session.archive.get();
    const uint64_t listDigest = textPartDigest(archive, std::ftell(archive));
    int64_t fileBytes = 0;
    for (const ListedMember& member : listed) fileBytes += member.size;
    if (form == ListForm::segmented) {
        codeSegments(listDigest, fileBytes);
    } else {
        codeOneStream(listDigest, fileBytes);
    }
    flushOut();
    return anyFileFailed ? exitFailure : 0;
}

void ArchiveWriter::codeOneStream(uint64_t listDigest, int64_t fileBytes) {
    FILE* archive = session.archive.get();
    ArchiveTrailer trailer;
    trailer.dictionaryDigest = session.primingDictionary.digest;
    trailer.listDigest = listDigest;
    const std::unique_ptr<ByteSink> sink = makeArchiveSink(session.context.model, archive);
    session.startProgress(static_cast<int64_t>(listed.size()), fileBytes);
    for (const ListedMember& member : listed) {
        printOut("%lld\t%s: ", static_cast<long long>(member.size),
                 displayName(member.storedName).c_str());
        if (session.progress) session.progress->fileStarted(member.size);
        const long dataStart = std::ftell(archive);
        const MemberCoding coding = encodeMember(member, *sink);
        printOut(" -> %4ld   \n", std::ftell(archive) - dataStart);
        reportMember(member, coding);
        trailer.files.push_back(coding.record);
        session.checkWrites();
        if (session.progress) session.progress->fileDone();
    }
    session.stopProgress();
    sink->flush();
    finish(encodeTrailer(trailer), fileBytes);
}

// The main thread filters the members in list order into the sink, which codes segments on the
// workers meanwhile. A member's coded bytes are known only per segment: its line gives the
// filtered bytes it adds to them.
void ArchiveWriter::codeSegments(uint64_t listDigest, int64_t fileBytes) {
    FILE* archive = session.archive.get();
    SegmentedTrailer trailer;
    trailer.dictionaryDigest = session.primingDictionary.digest;
    trailer.listDigest = listDigest;
    const uint64_t segmentSize =
        testSegmentSize > 0 ? testSegmentSize : segmentBytes(session.level);
    // Each member's filtered bytes are at most its own and a FileType byte.
    const uint64_t mostSegments =
        (static_cast<uint64_t>(fileBytes) + listed.size()) / segmentSize + 1;
    const ModelImage primed(session.context.model);
    const int threads = session.planWorkers(command.threads, mostSegments, segmentSize);
    std::vector<uint64_t> filteredEnds;  // per member coded so far, where its bytes end
    int64_t bytesRead = 0;
    std::size_t filesDone = 0;
    std::unique_ptr<SegmentedSink> sink;
    // The bytes done are the filtered bytes coded, counted as file bytes at the ratio of those
    // read so far (the file being read at one to one); a file is done once the segment holding
    // its end is written.
    const auto showProgress = [&] {
        if (!session.progress) return;
        while (filesDone < filteredEnds.size() &&
               filteredEnds[filesDone] <= sink->filteredWritten())
            filesDone += 1;
        const uint64_t filtered = sink->filteredBytes();
        const uint64_t inCurrent = filtered - (filteredEnds.empty() ? 0 : filteredEnds.back());
        const double read = static_cast<double>(bytesRead) + static_cast<double>(inCurrent);
        const auto done =
            static_cast<int64_t>(static_cast<double>(sink->bytesCoded()) * read /
                                 static_cast<double>(std::max<uint64_t>(1, filtered)));
        session.progress->setDone(done, static_cast<int64_t>(filesDone));
    };
    sink = std::make_unique<SegmentedSink>(archive, primed, threads, segmentSize, showProgress);
    session.startProgress(static_cast<int64_t>(listed.size()), fileBytes);
    showProgress();
    for (const ListedMember& member : listed) {
        printOut("%lld\t%s: ", static_cast<long long>(member.size),
                 displayName(member.storedName).c_str());
        const uint64_t before = sink->filteredBytes();
        const MemberCoding coding = encodeMember(member, *sink);
        printOut(" -> %llu filtered\n",
                 static_cast<unsigned long long>(sink->filteredBytes() - before));
        reportMember(member, coding);
        trailer.files.push_back(coding.record);
        trailer.filteredLengths.push_back(sink->filteredBytes() - before);
        filteredEnds.push_back(sink->filteredBytes());
        bytesRead += member.size;
        session.checkWrites();
        showProgress();
    }
    sink->flush();
    showProgress();
    session.stopProgress();
    trailer.segments = sink->segments();
    const int64_t workerBytes = sink->workerMemoryBytes();
    sink.reset();
    finish(encodeSegmentedTrailer(trailer), fileBytes, workerBytes);
}

std::vector<std::string> ArchiveWriter::gatherNames() {
    if (!command.fileNames.empty()) return command.fileNames;
    std::vector<std::string> names;
    if (session.consoleMode.namePrompt) {
        printOut("Enter names of files to compress, followed by blank line\n");
        flushOut();
    }
    std::string line;
    while (readNameLine(stdin, line) && !line.empty()) names.push_back(line);
    return names;
}

void ArchiveWriter::writeList() {
    const std::string& archiveName = command.archiveName;
    // Exclusive: a file (or a dangling link) that appeared since the check is left alone.
    session.archive.reset(standardOutput ? standardOutput->openSpool()
                                         : createExclusively(archiveName));
    if (session.archive == nullptr) fatalSystemError(archiveName);
    FILE* archive = session.archive.get();
    setPartialArchive(true);
    std::setvbuf(archive, nullptr, _IOFBF, streamBufferBytes);
    struct stat archiveInfo;
    if (fstat(fileno(archive), &archiveInfo) != 0) fatalSystemError(archiveName);
    archiveFile = identityOf(archiveInfo);
    if (form == ListForm::segmented) {
        std::fputs(segmentedHeaderLine(command.level).c_str(), archive);
    } else {
        writeHeader(archive, command.level);
    }
    int64_t runningTotal = 0;
    const std::vector<std::string> given = gatherNames();
    const ExpandedNames expanded = expandDirectories(
        given, archiveFile, ExcludePatterns(command.excludes), command.followLinks);
    if (expanded.anySkipped) anyFileFailed = true;
    // Files in the order that codes them best; then links; then directories, each after
    // everything below it, so that a reader gives a directory its time once its files are in.
    for (const PlannedFile& file : orderForList(session.context.text, expanded.names))
        listMember(file.path, MemberKind::regular, runningTotal, file.plan);
    for (const std::string& path : expanded.links)
        listMember(path, MemberKind::symbolicLink, runningTotal);
    for (auto it = expanded.directories.rbegin(); it != expanded.directories.rend(); ++it)
        listMember(*it, MemberKind::directory, runningTotal);
    // An empty archive is what the format makes of no names, but seldom what was meant (a
    // mistyped archive name reads names from standard input).
    if (listed.empty()) {
        printError(given.empty() ? "lumox: no files named: %s holds no files\n"
                                 : "lumox: %s holds no files\n",
                   displayName(archiveName).c_str());
    }
    // The segmented form's trailer is always there: it needs no mark.
    if (form == ListForm::oneStream) writeChecksumMark(archive);
    std::putc(listTerminator, archive);
    session.checkWrites();
}

// One list line for the file, link or directory at `path`, or a message why there is none.
void ArchiveWriter::listMember(std::string path, MemberKind kind, int64_t& runningTotal,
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
    ListedMember entry{path, member.name, kind, 0, {}, plan};
    ListResult result = ListResult::skipped;
    FILE* archive = session.archive.get();
    if (kind == MemberKind::regular) {
        result = writeListEntry(archive, path, member.name, runningTotal, archiveFile, form,
                                &entry.info);
        entry.size = static_cast<int64_t>(entry.info.st_size);
    } else {
        const std::optional<std::string> target =
            kind == MemberKind::symbolicLink ? readLinkTarget(path) : std::string();
        if (!target) {
            reportSystemError(path);
        } else {
            entry.size = static_cast<int64_t>(target->size());
            result = writeMeasuredEntry(archive, path, member.name, entry.size, runningTotal, form);
        }
    }
    if (result == ListResult::skipped) anyFileFailed = true;
    if (result == ListResult::listed) {
        // Leading '/' and "../" are left out of stored names (memberNameFor), as tar does, with
        // one note per run for each.
        if (member.strippedRoot && !notedStrippedRoot) {
            printError("lumox: removing leading '/' from member names\n");
            notedStrippedRoot = true;
        }
        if (member.strippedParent && !notedStrippedParent) {
            printError("lumox: removing leading '../' from member names\n");
            notedStrippedParent = true;
        }
        listed.push_back(std::move(entry));
    }
    if (result == ListResult::overLimit) {
        // Kept on purpose: without its 0x1A it reads as incomplete.
        setPartialArchive(false);
        session.checkWrites();
        endRun();
    }
}

ArchiveWriter::MemberCoding ArchiveWriter::encodeMember(const ListedMember& member,
                                                        ByteSink& sink) {
    const std::string& path = member.path;
    MemberCoding coding;
    FileRecord& record = coding.record;
    if (member.kind != MemberKind::regular) {
        record = encodeSpecialMember(sink, path, member.kind, member.size, coding.changed);
        if (coding.changed) record.flags |= fileChangedWhileArchived;
        return coding;
    }
    const MemberFile opened = openMember(AT_FDCWD, path, archiveFile);
    FileHandle file;
    if (opened.status == MemberOpen::opened) {
        file.reset(fdopen(opened.descriptor, "rb"));
        if (file == nullptr) fatalSystemError(path);
        std::setvbuf(file.get(), nullptr, _IOFBF, streamBufferBytes);
        struct stat info;
        if (fstat(fileno(file.get()), &info) == 0) {
            record.mode = static_cast<uint32_t>(info.st_mode & 07777);
            record.modifiedNanoseconds =
                static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        }
        FileEncoder encoder(session.context.text, session.level, session.context.notes);
        const std::optional<EncodedFile> encoded =
            encoder.encode(member.plan, file.get(), member.size, sink);
        if (!encoded) fatalSystemError("tmpfile");
        record.digest = encoded->digest;
    } else {
        // Gone or replaced since it was listed: its place in the data is kept, so that every
        // later file is still found.
        ContentDigest zeros;
        sink.put(fileTypePlain);
        for (int64_t i = 0; i < member.size; ++i) {
            sink.put(0);
            zeros.add(0);
        }
        record.digest = zeros.value();
    }
    // A file that shrank was coded with zeros up to its listed size, one that grew without
    // what it gained; either way it is not what the list says.
    struct stat after;
    if (file == nullptr || fstat(fileno(file.get()), &after) != 0 ||
        changedSince(member.info, after)) {
        coding.changed = true;
        record.flags |= fileChangedWhileArchived;
    } else if (std::ferror(file.get())) {
        coding.readError = errno != 0 ? errno : EIO;
    }
    return coding;
}

void ArchiveWriter::reportMember(const ListedMember& member, const MemberCoding& coding) {
    if (coding.changed) {
        printError("lumox: %s: changed while being archived\n", displayName(member.path).c_str());
        anyFileFailed = true;
    } else if (coding.readError != 0) {
        reportSystemError(member.path, coding.readError);
        anyFileFailed = true;
    }
}

void ArchiveWriter::finish(const std::string& trailer, int64_t fileBytes,
                           std::optional<int64_t> workerBytes) {
    FILE* archive = session.archive.get();
    // Written last, so that a run stopped before this point leaves an archive without it,
    // whose data then read as cut off.
    std::fwrite(trailer.data(), 1, trailer.size(), archive);
    session.checkWrites();
    session.printFigures(true, std::ftell(archive), fileBytes, workerBytes);
    if (std::fclose(session.archive.release()) != 0) fatalSystemError(command.archiveName);
    setPartialArchive(false);
    if (standardOutput && !standardOutput->deliver()) fatalSystemError("standard output");
}

// While it is set, a failed run or a terminating signal removes the archive being created.
void ArchiveWriter::setPartialArchive(bool partial) {
    // An archive on its way to standard output is only a temporary file: nothing to remove.
    partialArchive = partial && !standardOutput;
    if (partialArchive) {
        archiveInterruptPlace = removeOnInterrupt(AT_FDCWD, command.archiveName);
    } else {
        keepOnInterrupt(std::exchange(archiveInterruptPlace, -1));
    }
}

}  // namespace lumox
