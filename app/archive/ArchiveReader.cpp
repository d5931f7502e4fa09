// Reading an archive.
#include "app/archive/ArchiveReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

#include "app/archive/SegmentedFormat.h"
#include "app/archive/SegmentedSource.h"
#include "app/archive/SegmentedSurvey.h"
#include "app/archive/SpecialMembers.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "app/files/FilePrefix.h"
#include "coding/CodedStream.h"
#include "model/LevelTable.h"
#include "model/ModelImage.h"

namespace lumox {

namespace {

mode_t readUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// "-rwxr-xr-x": the kind (from the record's flags) and the permission bits, as ls shows them.
std::string modeText(const FileRecord& record) {
    const uint32_t mode = record.mode;
    std::string text = (record.flags & fileIsSymbolicLink) != 0 ? "l"
                       : (record.flags & fileIsDirectory) != 0  ? "d"
                                                                : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) != 0 ? letters[bit] : '-';
    return text;
}

// "YYYY-MM-DD HH:MM:SS" in local time, as ls and tar show it.
std::string timeText(int64_t nanoseconds) {
    const int64_t second = 1000000000;
    const time_t seconds = static_cast<time_t>(
        nanoseconds >= 0 ? nanoseconds / second : -((-nanoseconds - 1) / second) - 1);
    struct tm local;
    char text[32] = "unknown time";
    if (localtime_r(&seconds, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void printRecord(const FileRecord& record) {
    printOut("%s  %s ", modeText(record).c_str(), timeText(record.modifiedNanoseconds).c_str());
}

// Reports each name that selects nothing; false when there is one.
bool everyNameSelects(const MemberSelection& selection) {
    const std::vector<std::string> unmatched = selection.unmatched();
    for (const std::string& name : unmatched)
        printError("lumox: %s: not found in the archive\n", displayName(name).c_str());
    return unmatched.empty();
}

}  // namespace

ArchiveReader::ArchiveReader(ArchiveSession& runSession)
    : session(runSession),
      command(runSession.command),
      selection(runSession.command.fileNames, ExcludePatterns(runSession.command.excludes)),
      creationMask(readUmask()),
      extractionRoot(AT_FDCWD) {}

ArchiveReader::~ArchiveReader() {
    if (extractionRoot >= 0) close(extractionRoot);
}

void ArchiveReader::readList() {
    const std::string& archiveName = command.archiveName;
    header = readHeader(session.archive.get(), lines);
    if (header.kind == HeaderLine::Kind::notArchive)
        fatal("%s: not a lumox file\n", displayName(archiveName).c_str());
    if (header.problem != nullptr)
        fatal("lumox: Archive %s is damaged: list line 1: %s\n", displayName(archiveName).c_str(),
              header.problem);
    survey = segmented() ? surveySegmentedArchive(session.archive.get(), lines, header.level)
                         : surveyArchive(session.archive.get(), lines, header.level);
}

// Before any file is decoded: the list is one a writer made, the data end where the trailer
// begins (or at the end of the file), and the trailer covers this list.
void ArchiveReader::prepareData() {
    const std::string& archiveName = command.archiveName;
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
    // Segments are read by their offsets in the index.
    if (segmented()) return;
    // The decoder reads the data as if the file ended with them, as it does without a trailer.
    session.archive.reset(openFilePrefix(session.archive.get(), survey.dataEnd));
    if (session.archive == nullptr) fatalSystemError(archiveName);
    std::setvbuf(session.archive.get(), nullptr, _IOFBF, streamBufferBytes);
    std::fseek(session.archive.get(), survey.dataStart, SEEK_SET);
}

// Names after an existing archive select what is extracted, compared or tested; one that
// selects nothing ends the run before anything is decoded, as a mistyped name would otherwise
// go unnoticed among the files that are.
void ArchiveReader::checkSelection() {
    if (selection.selectsAll()) return;
    for (const ListEntry& entry : survey.entries) selection.selects(entry.name);
    if (!everyNameSelects(selection)) endRun();
}

// Every file of an archive primed with other bytes than its creator's would come out wrong.
void ArchiveReader::checkDictionary() {
    // At level 0 the priming leaves the model untouched and the data do not depend on it.
    if (storesPlainly(session.level) || survey.trailer.state != TrailerState::valid) return;
    if (survey.trailer.trailer.dictionaryDigest != session.primingDictionary.digest) {
        fatal(
            "lumox: Archive %s was created with a different dictionary: %s is not the one it "
            "was primed with\n",
            displayName(command.archiveName).c_str(),
            displayName(session.primingDictionary.path).c_str());
    }
}

int ArchiveReader::run() {
    try {
        if (!command.directory.empty()) {
            // Stored names are resolved below the directory's descriptor, as they are below the
            // current directory otherwise; the directory itself must exist.
            extractionRoot = open(command.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (extractionRoot < 0) fatalSystemError(command.directory);
        }
        readList();
        session.setLevel(header.level);
        prepareData();
        checkSelection();
        session.takeDictionary();
        checkDictionary();
        session.prime();
        if (segmented()) {
            decodeSegments();
        } else {
            decodeMembers();
        }
    } catch (...) {
        dropHeldFiles();
        throw;
    }
    flushOut();
    if (!survey.failure.empty()) {
        printError("%sArchive %s is %s\n", messagePrefix(survey.failure),
                   displayName(command.archiveName).c_str(), survey.failure.c_str());
        return exitFailure;
    }
    return anyFileFailed ? exitFailure : 0;
}

void ArchiveReader::decodeMembers() {
    const std::unique_ptr<ByteSource> source =
        makeArchiveSource(session.context.model, session.archive.get());
    FileDecoder decoder(session.context.text, session.context.notes);
    session.startProgress(static_cast<int64_t>(survey.fileCount()), survey.listedBytes);
    for (std::size_t index = 0; index < survey.entries.size(); ++index) {
        const ListEntry& entry = survey.entries[index];
        const bool selected = selection.selects(entry.name);
        if (selected) printMemberLine(entry);
        if (session.progress) session.progress->fileStarted(entry.size);
        // The listed size bounds the text stream the decoder copies out of the coder.
        decoder.start(*source, entry.size);
        if (selected) {
            if (restoreMember(index, entry, decoder, *source) == FileOutcome::cutOff)
                stopAtCutOff(index);
        } else {
            dropUnselected(index, decoder, *source);
        }
        if (decoder.status() == DecodeStatus::damaged) {
            fatal("lumox: Archive %s is damaged: the data after %s cannot be found\n",
                  displayName(command.archiveName).c_str(), displayName(entry.name).c_str());
        }
        if (session.progress) session.progress->fileDone();
    }
    session.stopProgress();
    // Cut off before the trailer it was written with, an archive may have lost the bytes the held
    // files' last bits were decoded from.
    if (survey.dataEndKnown) {
        commitHeldFiles();
    } else {
        dropHeldFiles();
    }
    // A reading run's stream ends with the coded data; the trailer counts as the archive's.
    session.printFigures(false, survey.archiveSize, survey.listedBytes);
    std::fclose(session.archive.release());
}

// The segmented form's members, restored from segments decoded on worker threads: only those of
// the selected files, and none that is damaged (checked before anything is decoded). With the
// trailer each file's place is known, so a file that cannot be decoded costs only itself.
void ArchiveReader::decodeSegments() {
    std::vector<bool> selected;
    for (const ListEntry& entry : survey.entries) selected.push_back(selection.selects(entry.name));
    const SegmentSelection segments = selectSegments(session.archive.get(), survey, selected);
    // The status line counts what is decoded: the selected files, or every file when they are
    // found one after another.
    int64_t shownFiles = 0;
    int64_t shownBytes = 0;
    for (std::size_t index = 0; index < survey.entries.size(); ++index) {
        if (!selected[index] && segments.ranged()) continue;
        shownFiles += 1;
        shownBytes += survey.entries[index].size;
    }
    const ModelImage primed(session.context.model);
    // Without -T as many threads as the cores and the free memory allow.
    const int32_t requested = command.threads == CommandLine::singleStream
                                  ? CommandLine::automaticThreads
                                  : command.threads;
    const int threads =
        session.planWorkers(requested, segments.wantedCount, segmentBytes(session.level));
    std::unique_ptr<SegmentedSource> source;
    const auto showProgress = [&] {
        if (!session.progress) return;
        const double share = static_cast<double>(source->bytesDecoded()) /
                             static_cast<double>(std::max<uint64_t>(1, segments.wantedBytes));
        session.progress->setDone(static_cast<int64_t>(share * static_cast<double>(shownBytes)));
    };
    source = std::make_unique<SegmentedSource>(
        fileno(session.archive.get()), survey.dataStart, survey.segments, primed, threads,
        survey.trailer.state == TrailerState::valid, segments.wanted, showProgress);
    FileDecoder decoder(session.context.text, session.context.notes);
    session.startProgress(shownFiles, shownBytes);
    showProgress();
    for (std::size_t index = 0; index < survey.entries.size(); ++index) {
        const ListEntry& entry = survey.entries[index];
        if (segments.ranged()) {
            if (!selected[index]) continue;
            source->startFile(segments.fileStarts[index], segments.fileStarts[index + 1]);
        } else {
            // Cut off before the trailer: each file starts where the one before it ended.
            source->startFile(source->readPosition(), segments.segmentStarts.back());
        }
        if (session.progress) session.progress->fileStarted(entry.size);
        decoder.start(*source, entry.size);
        if (!selected[index]) {
            dropUnselected(index, decoder, *source);
        } else if (segments.ranged() && segments.inDamagedSegment(index)) {
            printMemberLine(entry);
            printOut("not restored: it lies in a damaged segment\n");
            printError("lumox: Archive %s is damaged: %s lies in a damaged segment\n",
                       displayName(command.archiveName).c_str(), displayName(entry.name).c_str());
            anyFileFailed = true;
        } else {
            printMemberLine(entry);
            if (restoreMember(index, entry, decoder, *source) == FileOutcome::cutOff)
                stopAtCutOff(index);
        }
        if (!segments.ranged() && decoder.status() == DecodeStatus::damaged) {
            fatal("lumox: Archive %s is damaged: the data after %s cannot be found\n",
                  displayName(command.archiveName).c_str(), displayName(entry.name).c_str());
        }
        if (session.progress) session.progress->fileDone();
        showProgress();
    }
    session.stopProgress();
    const int64_t workerBytes = source->workerMemoryBytes();
    source.reset();
    session.printFigures(false, survey.archiveSize, survey.listedBytes, workerBytes);
    std::fclose(session.archive.release());
}

void ArchiveReader::printMemberLine(const ListEntry& entry) const {
    printOut("%lld\t%s: ", static_cast<long long>(entry.size), displayName(entry.name).c_str());
}

// A member no name selects is decoded and dropped without a line: the data are one stream (or,
// cut off before its index, one stream of segments).
void ArchiveReader::dropUnselected(std::size_t index, FileDecoder& decoder, ByteSource&) {
    const ListEntry& entry = survey.entries[index];
    decodeEach(decoder, entry.size, nullptr, [](int, int64_t) {});
    if (decoder.dataCutOff()) {
        printMemberLine(entry);
        printOut("not restored: the archive ends inside its data\n");
        stopAtCutOff(index);
    }
}

FileOutcome ArchiveReader::restoreMember(std::size_t index, const ListEntry& entry,
                                         DecodedFile& file, const ByteSource& source) {
    const std::vector<FileRecord>& records = survey.trailer.trailer.files;
    const FileRecord* record = index < records.size() ? &records[index] : nullptr;
    ExpectedDigest expected;
    if (record != nullptr) expected = record->digest;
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
    FileOutcome outcome = command.action == CommandLine::Action::test
                              ? testMember(entry, target, file, expected)
                              : extractMember(index, entry, target, file, source, record, expected);
    // Its bytes are what was read while it changed: whole as coded, but not the file that was
    // listed.
    const bool changedWhileArchived =
        record != nullptr && (record->flags & fileChangedWhileArchived) != 0;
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
    return outcome;
}

FileOutcome ArchiveReader::testMember(const ListEntry& entry, const NameVerdict& target,
                                      DecodedFile& file, const ExpectedDigest& expected) {
    FileOutcome outcome = testFile(file, entry.size, expected, testedDigests.emplace_back());
    // What extraction would refuse, or compare with a file stored before it and find
    // different, is no whole file of the archive either.
    const char* refusal = nullptr;
    if (!target.refusal.empty()) {
        refusal = target.refusal.c_str();
    } else if (target.storedBefore && testedDigests[target.earlierEntry] != testedDigests.back()) {
        refusal = "stored before with other bytes";
    }
    if (refusal != nullptr) {
        printError("lumox: %s: %s, would not be extracted\n", displayName(entry.name).c_str(),
                   displayName(refusal).c_str());
        if (outcome == FileOutcome::restored) outcome = FileOutcome::notRestored;
    }
    return outcome;
}

FileOutcome ArchiveReader::extractMember(std::size_t index, const ListEntry& entry,
                                         const NameVerdict& target, DecodedFile& file,
                                         const ByteSource& source, const FileRecord* record,
                                         const ExpectedDigest& expected) {
    if (!target.refusal.empty()) {
        printError("lumox: %s: %s, not extracted\n", displayName(entry.name).c_str(),
                   displayName(target.refusal).c_str());
        return skipFile(file, entry.size);
    }
    if (record != nullptr && kindOfRecord(*record) != MemberKind::regular) {
        return restoreSpecialMember(file, extractionRoot, target.path, *record, entry.size,
                                    expected, creationMask);
    }
    if (record == nullptr && entry.size == 0 && isDirectoryAt(extractionRoot, target.path)) {
        FileRecord directory;
        directory.flags = fileIsDirectory;
        return restoreSpecialMember(file, extractionRoot, target.path, directory, 0, expected,
                                    creationMask);
    }
    ExtractionTarget opened = openExtractionTarget(extractionRoot, target.path);
    switch (opened.state) {
        case ExtractionTarget::State::existing:
            std::setvbuf(opened.file.get(), nullptr, _IOFBF, streamBufferBytes);
            return compareFile(file, opened.file.get(), entry.size, expected);
        case ExtractionTarget::State::created: {
            std::setvbuf(opened.restored.stream(), nullptr, _IOFBF, streamBufferBytes);
            if (record != nullptr) keepStoredMetadata(opened.restored, *record);
            // Without a digest, a file before the last is named only once it is known not to
            // rest on reads past the end of coded data (stored bytes and segments have no such
            // reads in a whole archive). The last file's last bits rest on such reads in every
            // whole coded stream, but that it is whole is known only where the data are known to
            // end.
            const bool nameNow = expected.has_value() || source.readsPastEndOfWhole() == 0 ||
                                 (index + 1 == survey.fileCount() && survey.dataEndKnown);
            const FileOutcome outcome =
                extractFile(file, opened.restored, entry.size, target.path, expected, nameNow);
            if (!nameNow && outcome == FileOutcome::restored)
                keepOrHold(opened.restored, target.path, source);
            return outcome;
        }
        case ExtractionTarget::State::blocked:
            printError("lumox: %s: %s, not extracted\n", displayName(entry.name).c_str(),
                       displayName(opened.obstacle).c_str());
            return skipFile(file, entry.size);
        case ExtractionTarget::State::failed:
            reportSystemError(entry.name, opened.error);
            return skipFile(file, entry.size);
    }
    return FileOutcome::notRestored;
}

// A restored file gets the mode it was stored with, less the bits the umask takes away (as tar
// does for a user other than root), never set-user-ID, set-group-ID or sticky; and its
// modification time. A record without either (an archive of a run that could not read them)
// leaves the file as it is created.
void ArchiveReader::keepStoredMetadata(RestoredFile& file, const FileRecord& record) const {
    if (record.mode == 0 && record.modifiedNanoseconds == 0) return;
    file.keepMetadata(static_cast<mode_t>(record.mode) & 0777 & ~creationMask,
                      record.modifiedNanoseconds);
}

void ArchiveReader::keepOrHold(RestoredFile& file, const std::string& name,
                               const ByteSource& source) {
    if (source.bytesPastEnd() > 0) {
        heldFiles.push_back({std::move(file), name});
        return;
    }
    if (!file.commit()) {
        reportSystemError(name);
        anyFileFailed = true;
    }
}

void ArchiveReader::commitHeldFiles() {
    for (HeldFile& held : heldFiles) {
        if (!held.file.commit()) {
            reportSystemError(held.name);
            anyFileFailed = true;
        }
    }
    heldFiles.clear();
}

void ArchiveReader::dropHeldFiles() {
    for (HeldFile& held : heldFiles) {
        held.file.discard();
        printError(
            "lumox: %s: not kept: its last bytes were read past the end of the archive's data\n",
            displayName(held.name).c_str());
    }
    heldFiles.clear();
}

// The data end before the member at `index` does: it and every member after it are not
// restored, and nothing more is decoded.
void ArchiveReader::stopAtCutOff(std::size_t index) {
    dropHeldFiles();
    for (std::size_t later = index + 1; later < survey.entries.size(); ++later) {
        printMemberLine(survey.entries[later]);
        printOut("not restored\n");
    }
    // With an intact trailer the data did not end early: they were read wrong.
    const bool damaged = survey.trailer.state == TrailerState::valid;
    fatal("%sArchive %s is %s: its data end inside %s\n", damaged ? "lumox: " : "",
          displayName(command.archiveName).c_str(), damaged ? "damaged" : "incomplete",
          displayName(survey.entries[index].name).c_str());
}

int ArchiveReader::list() {
    const std::string& archiveName = command.archiveName;
    readList();
    // The same checks as before extracting, none of which decodes anything.
    if (!survey.failure.empty())
        fatal("%sArchive %s is %s\n", messagePrefix(survey.failure),
              displayName(archiveName).c_str(), survey.failure.c_str());
    const bool withRecords = survey.trailer.state == TrailerState::valid;
    const std::vector<FileRecord>& records = survey.trailer.trailer.files;
    for (const ListEntry& entry : survey.entries) selection.selects(entry.name);
    if (!everyNameSelects(selection)) return exitFailure;
    int64_t total = 0;
    std::size_t files = 0;
    for (std::size_t index = 0; index < survey.entries.size(); ++index) {
        const ListEntry& entry = survey.entries[index];
        if (!selection.selects(entry.name)) continue;
        if (withRecords && index < records.size()) printRecord(records[index]);
        printOut("%10lld  %s\n", static_cast<long long>(entry.size),
                 displayName(entry.name).c_str());
        total += entry.size;
        ++files;
    }
    struct stat info = {};
    if (fstat(fileno(session.archive.get()), &info) != 0) fatalSystemError(archiveName);
    printOut("%lld bytes in %zu file%s, archive %lld bytes%s", static_cast<long long>(total), files,
             files == 1 ? "" : "s", static_cast<long long>(info.st_size),
             withRecords ? "" : ", no checksums");
    const std::size_t segmentCount = survey.segments.size();
    if (segmented()) printOut(", %zu segment%s", segmentCount, segmentCount == 1 ? "" : "s");
    printOut("\n");
    return 0;
}

}  // namespace lumox
