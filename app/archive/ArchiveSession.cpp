// The archive's opening, the model's priming and the run's figures.
#include "app/archive/ArchiveSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "app/archive/SegmentedFormat.h"
#include "app/cache/ModelCache.h"
#include "app/cache/ModelPriming.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "app/cli/KernelChoice.h"
#include "app/files/ProgramPath.h"
#include "app/files/RegularFile.h"
#include "app/files/StandardArchive.h"
#include "app/threads/ThreadPlan.h"

namespace lumox {

namespace {

// Process CPU time in milliseconds.
int64_t processorMilliseconds() {
    return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC;
}

int64_t wallMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ArchiveSession::ArchiveSession(const CommandLine& runCommand)
    : command(runCommand),
      consoleMode(detectConsoleMode()),
      console(consoleMode),
      startTime(processorMilliseconds()),
      wallStartTime(wallMilliseconds()) {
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
int ArchiveSession::planWorkers(int32_t requested, uint64_t segments, uint64_t segmentSize) {
    const uint64_t model = static_cast<uint64_t>(context.model.tally.peak);
    // A worker's model, and its job's bytes both ways (filtered and coded) while its result
    // waits to be taken; the run's own primed model and the segment it fills or reads.
    const uint64_t perThread = model + 2 * (segmentSize + maxCodedBytes(segmentSize));
    const uint64_t shared = model + 2 * segmentSize;
    const MachineResources machine = probeMachine();
    const uint64_t wanted = requested == CommandLine::automaticThreads
                                ? static_cast<uint64_t>(machine.cores)
                                : static_cast<uint64_t>(requested);
    // More threads than segments would only wait.
    const uint64_t useful = std::max<uint64_t>(1, std::min(wanted, segments));
    const ThreadPlan plan = planThreads(static_cast<int>(useful), machine, perThread, shared);
    if (plan.lowered && requested != CommandLine::automaticThreads) {
        printError("lumox: %d threads need about %llu MB, more than is free: using %d\n",
                   static_cast<int>(useful),
                   static_cast<unsigned long long>(plan.neededBytes >> 20), plan.threads);
    }
    return plan.threads;
}

void ArchiveSession::printFigures(bool created, int64_t archiveBytes, int64_t fileBytes,
                                  std::optional<int64_t> workerBytes) const {
    const long archived = static_cast<long>(archiveBytes);
    const long files = static_cast<long>(fileBytes);
    const int64_t elapsedMs =
        workerBytes ? wallMilliseconds() - wallStartTime : processorMilliseconds() - startTime;
    const int64_t memory = context.model.tally.peak + workerBytes.value_or(0);
    printOut("%ld -> %ld", created ? files : archived, created ? archived : files);
    if (archived > 0 && files > 0 && elapsedMs > 0) {
        printOut(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec), %d Kb", archived * 8.0 / files,
                 elapsedMs * 0.001, static_cast<double>(files) / static_cast<double>(elapsedMs),
                 static_cast<int>(memory / 1024));
    }
    printOut("\n");
}

void ArchiveSession::checkWrites() {
    if (std::fflush(archive.get()) != 0 || std::ferror(archive.get()))
        fatalSystemError(command.archiveName);
}

}  // namespace lumox
