// What a signal that ends the run leaves behind: only whole files. The files that are not whole
// yet (restored files under their temporary names, the archive being created) are registered
// here, and a terminating signal removes them before it takes its usual course.
#pragma once

#include <string>

namespace lumox {

// Called once by the program (not by in-process runs, whose host owns the signals): SIGINT,
// SIGTERM, SIGHUP and SIGPIPE remove the registered file and then end the process as they would
// have (a signal the caller ignores stays ignored); SIGXFSZ is ignored, so that a file-size limit
// fails the write with EFBIG and is reported like a full disk.
void installInterruptCleanup();

// A file a terminating signal removes from now on: `name` relative to the directory descriptor
// `directory` (or AT_FDCWD), which must stay open until keepOnInterrupt. Returns the place it
// holds, or -1 when all interruptRemovals places are taken (it is then left behind).
int removeOnInterrupt(int directory, const std::string& name);
constexpr int interruptRemovals = 8;

// The file at `place` (from removeOnInterrupt; -1 is ignored) is not to be removed any more: it
// is whole, renamed or already removed.
void keepOnInterrupt(int place);

}  // namespace lumox
