// A file being extracted. Its bytes go to a temporary file in the directory of the stored name
// and take that name only once they are known to be right, so that a damaged archive or an
// interrupted run never leaves wrong bytes under a stored name. Bytes found wrong are kept as
// NAME.damaged, for whoever wants to salvage them. A terminating signal removes the temporary
// file (see InterruptCleanup).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace lumox {

// Appended to the stored name of a file whose restored bytes are known to be wrong.
constexpr const char* damagedSuffix = ".damaged";

class RestoredFile {
public:
    RestoredFile() = default;
    ~RestoredFile();  // removes a temporary file that was neither committed nor kept
    RestoredFile(RestoredFile&& other) noexcept;
    RestoredFile& operator=(RestoredFile&&) = delete;
    RestoredFile(const RestoredFile&) = delete;

    // Creates an exclusive temporary file in `directory` (a descriptor, which is duplicated, or
    // AT_FDCWD) for the file `name` there, with the mode a newly created file gets, never
    // through a symbolic link. False with errno set on failure.
    bool create(int directory, const std::string& name);
    FILE* stream() { return file; }
    // The permission bits and modification time (ns since the epoch) the file is to have; they
    // are set on its descriptor once all its bytes are written, so no later write moves the
    // time. Without a call the file keeps the creation mode and the time of its writing.
    void keepMetadata(mode_t permissions, int64_t modifiedNanoseconds);
    // Closes the stream; false with errno set when the bytes could not all be written.
    bool close();

    // Gives the bytes their name, never replacing a file that has it meanwhile. False with
    // errno set (the temporary file is then removed).
    bool commit();
    // Gives the bytes the name NAME.damaged (never replacing a file); false when that name
    // cannot be used (the temporary file is then removed).
    bool keepDamaged();
    // Removes the temporary file.
    void discard();

private:
    bool moveTo(const std::string& target);
    // The temporary name is gone (renamed or removed): no signal is to remove it any more.
    void forgetTemporaryName();

    int directory = -1;
    std::string finalName;
    std::string temporaryName;
    FILE* file = nullptr;
    int interruptPlace = -1;  // where a terminating signal finds the temporary name
    bool hasMetadata = false;
    mode_t mode = 0;
    int64_t modified = 0;
};

}  // namespace lumox
