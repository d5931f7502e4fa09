// The archive's opening, the model's priming and the run's figures.
#include "app/archive/ArchiveSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "app/cache/ModelCache.h"
#include "app/cache/ModelPriming.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "app/cli/KernelChoice.h"
#include "app/files/ProgramPath.h"
#include "app/files/RegularFile.h"
#include "app/files/StandardArchive.h"

namespace lumox {

namespace {

// Process CPU time in milliseconds.
int64_t processorMilliseconds() {
    return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC;
}

}  // namespace

ArchiveSession::ArchiveSession(const CommandLine& runCommand)
    : command(runCommand),
      consoleMode(detectConsoleMode()),
      console(consoleMode),
      startTime(processorMilliseconds()) {
    context.model.kernel = chosenKernelForm();
    context.notes = &console;
    context.text.notes = &console;
    context.text.dictionaryDirectory = dictionaryDirectory(primingDictionaryName);
}

ArchiveSession::Direction ArchiveSession::open() {
    const std::string& archiveName = command.archiveName;
    if (isStandardArchive(archiveName)) {
        if (command.action == CommandLine::Action::createOrRead && !command.fileNames.empty() &&
            command.directory.empty())
            return Direction::create;
        archive.reset(spoolStandardInput());
        if (archive == nullptr) endRun();
        std::setvbuf(archive.get(), nullptr, _IOFBF, streamBufferBytes);
        return Direction::read;
    }
    // The list and the data are found by seeking, so only a regular file can be read; the
    // check is made on the descriptor that is then read.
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
    if (probe.status != RegularOpen::opened) return Direction::create;
    archive.reset(fdopen(probe.descriptor, "rb"));
    if (archive == nullptr) {
        close(probe.descriptor);
        fatalSystemError(archiveName);
    }
    std::setvbuf(archive.get(), nullptr, _IOFBF, streamBufferBytes);
    return Direction::read;
}

void ArchiveSession::setLevel(int32_t archiveLevel) {
    level = archiveLevel;
    // The tables are filled by priming, or by a saved primed model (primeModelCached).
    context.model.createHistory(level, TableFill::none);
}

void ArchiveSession::takeDictionary() {
    primingDictionary = takePrimingDictionary(executableDirectory());
}

void ArchiveSession::prime() {
    primeModelCached(context.model, primingDictionary, command.verbose);
}

// With -q, the per-file lines are dropped (the statistics line, printed after, stays).
void ArchiveSession::startProgress(int64_t files, int64_t bytes) {
    if (!consoleMode.progressCounter && !command.quiet) return;
    progress.emplace(stdout, consoleMode.progressCounter, !command.quiet);
    progress->start(files, bytes);
}

// "IN -> OUT" (files -> archive when creating, archive -> files when reading) and, when no
// figure is 0, " (B bpc) in S sec (K KB/sec), M Kb" with the CPU time of the run and the peak
// of the memory tally; then a line feed.
void ArchiveSession::printFigures(bool created, int64_t archiveBytes, int64_t fileBytes) const {
    const long archived = static_cast<long>(archiveBytes);
    const long files = static_cast<long>(fileBytes);
    const int64_t elapsedMs = processorMilliseconds() - startTime;
    printOut("%ld -> %ld", created ? files : archived, created ? archived : files);
    if (archived > 0 && files > 0 && elapsedMs > 0) {
        printOut(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec), %d Kb", archived * 8.0 / files,
                 elapsedMs * 0.001, static_cast<double>(files) / static_cast<double>(elapsedMs),
                 static_cast<int>(context.model.tally.peak / 1024));
    }
    printOut("\n");
}

void ArchiveSession::checkWrites() {
    if (std::fflush(archive.get()) != 0 || std::ferror(archive.get()))
        fatalSystemError(command.archiveName);
}

}  // namespace lumox
