// Walking the directories named for a new archive.
#include "app/files/DirectoryWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_set>
#include <utility>

#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"

namespace lumox {

namespace {

class Walker {
public:
    Walker(const std::vector<std::string>& given, const FileIdentity& archiveFile,
           const ExcludePatterns& excludePatterns, bool following)
        : explicitNames(given.begin(), given.end()),
          archive(archiveFile),
          excludes(excludePatterns),
          followLinks(following) {}

    // Walks the open directory `fd` (closed here), whose files are named `prefix` + entry.
    void walk(int fd, const std::string& prefix);
    void keepGiven(const std::string& name) { result.names.push_back(name); }
    void keepLink(const std::string& name) { result.links.push_back(name); }
    ExpandedNames result;

private:
    void skip(const std::string& name, const char* why);
    std::unordered_set<std::string> explicitNames;
    FileIdentity archive;
    const ExcludePatterns& excludes;
    bool followLinks;
    // Directories walked, by device and inode: one named twice, or reached under two names,
    // is walked (and its links reported) once.
    std::set<std::pair<dev_t, ino_t>> walked;
};

void Walker::skip(const std::string& name, const char* why) {
    printError("lumox: %s: %s, not stored\n", displayName(name).c_str(), why);
    result.anySkipped = true;
}

// The entries of an open directory except "." and "..", in byte order.
bool readEntries(DIR* dir, std::vector<std::string>& entries) {
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.emplace_back(entry->d_name);
        errno = 0;
    }
    std::sort(entries.begin(), entries.end());
    return errno == 0;
}

void Walker::walk(int fd, const std::string& prefix) {
    struct stat self;
    if (fstat(fd, &self) == 0 && !walked.emplace(self.st_dev, self.st_ino).second) {
        close(fd);
        return;
    }
    result.directories.push_back(prefix);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        reportSystemError(prefix);
        result.anySkipped = true;
        return;
    }
    std::vector<std::string> entries;
    if (!readEntries(dir, entries)) {
        reportSystemError(prefix);
        result.anySkipped = true;
    }
    // Every entry is looked at, and opened, relative to this directory's descriptor, so a
    // link put in place of a directory during the walk is still not followed.
    const int base = dirfd(dir);
    for (const std::string& entry : entries) {
        const std::string name = prefix + entry;
        // A name that is also given on its own is stored (or walked) as given.
        if (explicitNames.count(name) != 0 || excludes.excludes(name)) continue;
        struct stat info;
        if (fstatat(base, entry.c_str(), &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            reportSystemError(name);
            result.anySkipped = true;
        } else if (S_ISDIR(info.st_mode)) {
            const int sub =
                openat(base, entry.c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
            if (sub < 0) {
                reportSystemError(name);
                result.anySkipped = true;
            } else {
                walk(sub, name + "/");
            }
        } else if (S_ISLNK(info.st_mode)) {
            result.links.push_back(name);
        } else if (!S_ISREG(info.st_mode)) {
            skip(name, "not a regular file");
        } else if (isSameFile(info, archive)) {
            printError("lumox: %s: the archive itself, not stored\n", displayName(name).c_str());
        } else {
            result.names.push_back(name);
        }
    }
    closedir(dir);
}

}  // namespace

ExpandedNames expandDirectories(const std::vector<std::string>& given, const FileIdentity& archive,
                                const ExcludePatterns& excludes, bool followLinks) {
    Walker walker(given, archive, excludes, followLinks);
    for (const std::string& name : given) {
        if (excludes.excludes(name)) continue;
        struct stat info;
        if (!followLinks && lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            walker.keepLink(name);
            continue;
        }
        if (stat(name.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            walker.keepGiven(name);  // listing reports what it cannot store
            continue;
        }
        const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            walker.keepGiven(name);
            continue;
        }
        walker.walk(fd, name.back() == '/' ? name : name + "/");
    }
    return walker.result;
}

}  // namespace lumox
