// What a signal that ends the run leaves behind: only whole files. The one file that is not
// whole yet (a restored file under its temporary name, or the archive being created) is
// registered here, and a terminating signal removes it before it takes its usual course.
#pragma once

#include <string>

namespace lumox {

// Called once by the program (not by in-process runs, whose host owns the signals): SIGINT,
// SIGTERM, SIGHUP and SIGPIPE remove the registered file and then end the process as they would
// have (a signal the caller ignores stays ignored); SIGXFSZ is ignored, so that a file-size limit
// fails the write with EFBIG and is reported like a full disk.
void installInterruptCleanup();

// The file a terminating signal removes from now on: `name` relative to the directory
// descriptor `directory` (or AT_FDCWD), which must stay open until keepOnInterrupt. Replaces the
// file registered before.
void removeOnInterrupt(int directory, const std::string& name);

// Nothing is to be removed any more: the file is whole, renamed or already removed.
void keepOnInterrupt();

}  // namespace lumox
