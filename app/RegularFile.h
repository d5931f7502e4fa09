// Opening a file to read only when it is a regular file: never blocks on a FIFO or a device.
#pragma once

#include <sys/stat.h>

#include <string>

namespace lumox {

enum class RegularOpen { opened, failed, notRegular };

struct RegularFile {
    RegularOpen status = RegularOpen::failed;
    int descriptor = -1;    // open for reading (blocking) when status is opened, else -1
    int error = 0;          // errno when status is failed
    struct stat info = {};  // of the opened descriptor, when it could be had
};

// Opens `name` (relative to `directory`, a directory descriptor or AT_FDCWD) without blocking,
// checks what the descriptor (not the name) refers to, and only for a regular file clears
// O_NONBLOCK and keeps it open. `extraFlags` adds open flags such as O_NOFOLLOW.
RegularFile openRegularFile(int directory, const std::string& name, int extraFlags = 0);

// "not a regular file, not stored": the create-mode note for a member that is not one.
constexpr const char* notRegularNote = "not a regular file, not stored";

}  // namespace lumox
