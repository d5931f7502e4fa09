// The run driver: the command line read, then the one choice of what the run does.
#include "app/cli/RunDriver.h"

#include <new>

#include "app/archive/ArchiveReader.h"
#include "app/archive/ArchiveSession.h"
#include "app/archive/ArchiveWriter.h"
#include "app/cli/CommandLine.h"
#include "app/cli/Console.h"
#include "app/cli/Fatal.h"

namespace lumox {

namespace {

// The request the command line makes, carried out; its exit status.
int runRequest(int argc, const char* const* argv, const RunHooks& hooks) {
    // The session, writer and reader live inside this block, so a throw destroys them before
    // either handler runs.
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
        ArchiveSession session(command);
        // open must run first, as its answer picks the writer or the reader; the list action
        // counts only when reading.
        if (session.open() == ArchiveSession::Direction::create)
            return ArchiveWriter(session, hooks.listWritten, hooks.segmentBytes).run();
        ArchiveReader reader(session);
        return command.action == CommandLine::Action::list ? reader.list() : reader.run();
    } catch (const RunEnded& ended) {
        flushOut();
        return ended.status;
    } catch (const std::bad_alloc&) {
        // Unlike RunEnded, this has not been reported by whoever threw it, so the message is
        // printed here.
        printError("Out of memory\n");
        return exitFailure;
    }
}

}  // namespace

int runDriver(int argc, const char* const* argv) { return runDriver(argc, argv, RunHooks{}); }

int runDriver(int argc, const char* const* argv, const RunHooks& hooks) {
    // Done before the run can open a file, which could otherwise be given a number from 0 to 2.
    occupyClosedStandardDescriptors();
    const int status = runRequest(argc, argv, hooks);
    // Asked last, so that it covers all the run printed: a status of 0 turns into 1 when output
    // was lost, and a failure stays one.
    return outputReached() ? status : exitFailure;
}

}  // namespace lumox
