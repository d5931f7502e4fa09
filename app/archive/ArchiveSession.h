// What an archive's writer and its reader share: the command, the run's context and console, the
// archive's file, its level, and the model primed through the cache. A second form of archive
// (its own writer and reader) shares the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/cache/PrimingDictionary.h"
#include "app/cli/CommandLine.h"
#include "app/cli/Console.h"
#include "app/cli/ProgressLine.h"
#include "app/files/FileHandle.h"
#include "coding/RunContext.h"

namespace lumox {

// Files and archives move through stdio buffers of this size.
constexpr std::size_t streamBufferBytes = 1 << 16;

class ArchiveSession {
public:
    explicit ArchiveSession(const CommandLine& command);
    ArchiveSession(const ArchiveSession&) = delete;
    ArchiveSession& operator=(const ArchiveSession&) = delete;

    // The one choice of a run's direction: an archive that does not exist is created, one that
    // exists is read ("-": written to standard output when names follow it, else read from
    // standard input). For reading, `archive` is open at its start: a regular, seekable file
    // (standard input is spooled into one). One that exists but cannot be read is reported and
    // ends the run, never truncated; listing, testing and extracting elsewhere never create one.
    enum class Direction { create, read };
    Direction open();

    // Fixes the level the model is built for; its tables wait for prime().
    void setLevel(int32_t archiveLevel);
    // The priming dictionary of this run (see takePrimingDictionary); then the model brought to
    // its primed state for the level, from the cache or by priming.
    void takeDictionary();
    void prime();

    // The status line on a terminal (and -q's silence), from the list's totals; stopped before
    // the statistics.
    void startProgress(int64_t files, int64_t bytes);
    void stopProgress() { progress.reset(); }
    // The threads a run of the segmented form codes on: `requested` (automaticThreads: as many
    // as the cores allow), never more than `segments`, and lowered to what the free memory
    // holds, with a note when an explicit number is lowered. Each thread holds a model like the
    // primed one and segments of `segmentSize` filtered bytes in flight. Only after prime().
    int planWorkers(int32_t requested, uint64_t segments, uint64_t segmentSize);

    // The statistics line that ends a run which reached the end of its list: sizes, bits per
    // byte, time and speed, the memory tally's peak. A run with worker threads (`workerBytes`:
    // the peak of their models) counts their memory too, and wall time: their CPU time added up
    // would say nothing of how long the run took. One without counts the process's CPU time.
    void printFigures(bool created, int64_t archiveBytes, int64_t fileBytes,
                      std::optional<int64_t> workerBytes = std::nullopt) const;
    // The archive's writes so far reached the file; otherwise the system error ends the run.
    void checkWrites();

    const CommandLine& command;
    const ConsoleMode consoleMode;
    ConsoleNotes console;
    RunContext context;
    FileHandle archive;
    int32_t level = 0;
    PrimingDictionary primingDictionary;
    std::optional<ProgressLine> progress;  // on a terminal, while the files are coded

private:
    int64_t startTime;
    int64_t wallStartTime;
};

}  // namespace lumox
