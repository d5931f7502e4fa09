// Safe extraction paths.
#include "app/files/SafePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "app/files/RegularFile.h"

namespace lumox {

namespace {

// An owned directory descriptor; AT_FDCWD and the caller's root are borrowed, never closed.
class DirectoryDescriptor {
public:
    // Starts as a borrower: release() closes nothing until own() has been called.
    explicit DirectoryDescriptor(int borrowed) : fd(borrowed) {}
    ~DirectoryDescriptor() { release(); }
    DirectoryDescriptor(const DirectoryDescriptor&) = delete;
    DirectoryDescriptor& operator=(const DirectoryDescriptor&) = delete;

    int get() const { return fd; }
    // Closes the directory owned before, so a walk down a path holds one level at a time. The next
    // level must be opened relative to get() before it is passed in here.
    void own(int opened) {
        release();
        fd = opened;
        owned = true;
    }

private:
    void release() {
        if (owned) close(fd);
        owned = false;
    }
    int fd;
    bool owned = false;
};

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What stands in the way at `name` in `directory`, once an open without following links failed.
std::string obstacleAt(int directory, const std::string& name, const std::string& shown) {
    struct stat info;
    // The errno of the failed open does not tell a link from another non-directory reliably when
    // O_DIRECTORY and O_NOFOLLOW are combined, so the entry itself is looked at.
    if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return shown + " is a symbolic link";
    return shown + " is not a directory";
}

// Opens (and when missing creates) the directory `name` below `directory`; -1 with errno set.
int enterDirectory(int directory, const std::string& name) {
    int fd = openat(directory, name.c_str(), directoryFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // EEXIST: made by someone else meanwhile; the open below still refuses a link.
    if (mkdirat(directory, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    fd = openat(directory, name.c_str(), directoryFlags);
    return fd;
}

}  // namespace

// Judges a name by its text and by the names admitted before it, without touching the disk;
// entries must therefore come in archive order. A refused name still uses up an entry number, but
// it is not recorded in `files` or `directories`, since each refusal returns before the inserts.
NameVerdict StoredNames::admit(const std::string& storedName, StoredKind kind) {
    NameVerdict verdict;
    const std::size_t entry = entries++;
    std::size_t start = 0;
    while (start < storedName.size() && storedName[start] == '/') ++start;
    verdict.strippedRoot = start > 0;
    verdict.path = storedName.substr(start);
    const std::string& path = verdict.path;

    // The components that name something: "" (from "//") and "." name the directory they are in.
    std::vector<std::pair<std::size_t, std::size_t>> components;  // begin, end in path
    std::string refusal;
    for (std::size_t begin = 0; begin <= path.size();) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string_view component(path.data() + begin, end - begin);
        if (component == "..") {
            verdict.refusal = "name leaves the current directory";
            return verdict;
        }
        // Kept back rather than returned, so that a ".." further on or a missing file name is
        // reported first.
        if (component.size() > NAME_MAX && refusal.empty()) refusal = std::strerror(ENAMETOOLONG);
        if (!component.empty() && component != ".") components.emplace_back(begin, end);
        begin = end + 1;
    }
    // The name was empty or nothing but slashes.
    if (path.empty()) {
        verdict.refusal = "name leaves the current directory";
        return verdict;
    }
    const std::size_t leafStart = path.rfind('/') + 1;  // 0 without a '/'
    const std::string_view leaf(path.data() + leafStart, path.size() - leafStart);
    // "a/" and "a/." end up here, whatever the kind of the entry.
    if (leaf.empty() || leaf == ".") {
        verdict.refusal = path + " is not a file name";
        return verdict;
    }
    if (!refusal.empty()) {
        verdict.refusal = refusal;
        return verdict;
    }

    // One spelling for each place: "a//./b" and "a/b" both become "a/b", so the lookups below
    // treat them as the same name.
    std::string normalised;
    std::vector<std::string> parents;
    std::size_t parentEnd = 0;
    for (const auto& [begin, end] : components) {
        if (!normalised.empty()) {
            // At the start of each round after the first, `normalised` is a parent of the name.
            // For "a/b/c" these are "a" and "a/b", and neither may have been stored as a file.
            if (files.count(normalised) != 0) {
                // Shows the parent as the archive spells it, not in its normalised form.
                verdict.refusal = path.substr(0, parentEnd) + " is not a directory";
                return verdict;
            }
            parents.push_back(normalised);
            normalised += '/';
        }
        normalised.append(path, begin, end - begin);
        parentEnd = end;
    }
    // True for a directory stored as such and also for one implied by an earlier name: after
    // "x/y", "x" counts as made.
    const bool madeDirectory = directories.count(normalised) != 0;
    // An empty entry may stand for either kind. After "x/y" an empty "x" is taken as the
    // directory; with nothing below it so far it is a file, and a later "x/y" is then refused.
    if (kind == StoredKind::emptyEntry)
        kind = madeDirectory ? StoredKind::directory : StoredKind::file;
    if (kind == StoredKind::directory) {
        if (files.count(normalised) != 0) {
            verdict.refusal = path + " is not a directory";
            return verdict;
        }
        directories.insert(parents.begin(), parents.end());
        directories.insert(normalised);
        return verdict;
    }
    if (madeDirectory) {
        verdict.refusal = path + " is not a regular file";
        return verdict;
    }
    // emplace leaves an existing entry alone, so a name stored as entries 0, 4 and 7 reports 0 as
    // the earlier one both times.
    const auto [earlier, added] = files.emplace(normalised, entry);
    if (!added) {
        verdict.storedBefore = true;
        verdict.earlierEntry = earlier->second;
    }
    directories.insert(parents.begin(), parents.end());
    return verdict;
}

// Walks down one component at a time, each opened relative to the last without following links,
// because O_NOFOLLOW on a whole path would guard its last component only. Directories made on the
// way stay when a later step fails. ".." is refused by admit, not here, so the path should have
// passed it.
ParentDirectory openParentDirectory(int root, const std::string& path) {
    ParentDirectory found;
    DirectoryDescriptor parent(root);
    std::size_t begin = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', begin)) {
        const std::string component = path.substr(begin, slash - begin);
        begin = slash + 1;
        if (component.empty()) continue;  // "a//b"
        const int fd = enterDirectory(parent.get(), component);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) {
                found.state = ExtractionTarget::State::blocked;
                found.obstacle = obstacleAt(parent.get(), component, path.substr(0, slash));
            } else {
                found.error = errno;
            }
            return found;
        }
        // From here on the next component is looked up in the directory just opened, even if its
        // name is moved or replaced meanwhile.
        parent.own(fd);
    }
    found.leaf = path.substr(begin);
    // A descriptor of its own, whether the parent is the borrowed root or one opened here.
    found.descriptor = openat(parent.get(), ".", directoryFlags);
    if (found.descriptor < 0) {
        found.error = errno;
        return found;
    }
    // Means only that the parent was reached; whether the leaf exists has not been looked at.
    found.state = ExtractionTarget::State::created;
    return found;
}

// Tells apart a file that is already there (opened for reading), something in the way, and a free
// name, for which a temporary file is made. Other failures leave their errno in `error`.
ExtractionTarget openExtractionTarget(int root, const std::string& path) {
    ExtractionTarget target;
    ParentDirectory reached = openParentDirectory(root, path);
    if (reached.state != ExtractionTarget::State::created) {
        target.state = reached.state;
        target.obstacle = reached.obstacle;
        target.error = reached.error;
        return target;
    }
    DirectoryDescriptor parent(root);
    // Takes over the descriptor from openParentDirectory, so every return below closes it;
    // RestoredFile::create works on a duplicate.
    parent.own(reached.descriptor);
    const std::string& leaf = reached.leaf;
    if (leaf.empty()) {  // "dir/": a directory, no file
        target.state = ExtractionTarget::State::blocked;
        target.obstacle = path + " is not a file name";
        return target;
    }

    const RegularFile existing = openRegularFile(parent.get(), leaf, O_NOFOLLOW);
    if (existing.status == RegularOpen::opened) {
        target.file.reset(fdopen(existing.descriptor, "rb"));
        if (target.file == nullptr) {
            target.error = errno;
            close(existing.descriptor);
            return target;
        }
        target.state = ExtractionTarget::State::existing;
        return target;
    }
    if (existing.status == RegularOpen::notRegular) {
        target.state = ExtractionTarget::State::blocked;
        target.obstacle = path + " is not a regular file";
        return target;
    }
    // O_NOFOLLOW makes the open of a link fail with ELOOP.
    if (existing.error == ELOOP) {
        target.state = ExtractionTarget::State::blocked;
        target.obstacle = path + " is a symbolic link";
        return target;
    }
    // Only ENOENT shows that the name is free; an unreadable file, for one, gives another error
    // and must not be taken for a missing one.
    if (existing.error != ENOENT) {
        target.error = existing.error;
        return target;
    }
    if (!target.restored.create(parent.get(), leaf)) {
        target.error = errno;
        return target;
    }
    target.state = ExtractionTarget::State::created;
    return target;
}

// O_EXCL makes the open fail when anything has the name, a dangling symbolic link included, so an
// existing file is never truncated.
FILE* createExclusively(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace lumox
