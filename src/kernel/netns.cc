#include "netns.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <new>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "errors.h"

namespace lslink::kernel {

namespace {

Result<UniqueFd> openAt(int directory, const char* path, int flags) {
    const int fd = openat(directory, path, flags, 0);
    if (fd < 0)
        return Failure{systemError(errno)};
    return UniqueFd(fd);
}

Status checkNamespaceFile(int fd) {
    struct statfs filesystem;
    if (fstatfs(fd, &filesystem) < 0)
        return Failure{systemError(errno)};
    // Not a namespace file: setns(2) would refuse it the same way.
    if (!isNamespaceFileSystem(static_cast<long>(filesystem.f_type)))
        return Failure{systemError(EINVAL)};
    return {};
}

} // namespace

bool isNamespaceFileSystem(long fileSystemType) {
    return fileSystemType == static_cast<long>(NSFS_MAGIC);
}

// Only a file or a link can be a namespace file; a file entry is not
// followed, so that an entry exchanged for a link since the listing leads
// nowhere else.
std::optional<int> lookupFlags(EntryKind kind) {
    if (kind == EntryKind::Other)
        return std::nullopt;
    return O_PATH | O_CLOEXEC | (kind == EntryKind::File ? O_NOFOLLOW : 0);
}

// Whoever may write to the directory can exchange an entry for a FIFO, a
// device or a link at any moment (rename(2) with RENAME_EXCHANGE), also
// between the listing's status read and this open, so what the listing saw
// decides nothing but whether to follow a link. Opening a FIFO or a device
// acts (a writer sees a reader, /dev/ptmx makes a pseudo-terminal pair);
// an O_PATH lookup does neither, whatever the entry has become. The file
// system is checked on the lookup, and the reopen goes through the lookup's
// descriptor, not the path, so it opens the very file that was checked.
// setns(2) refuses O_PATH descriptors, hence the reopen. Both opens walk one
// name each, relative to handles held for the search: the listed directory
// and /proc/self/fd.
Result<UniqueFd> openNamespace(NamespaceDirectory& listed, const DirectoryEntry& entry) {
    const std::optional<int> flags = lookupFlags(entry.kind);
    if (!flags)
        return Failure{systemError(EINVAL)};
    const Result<UniqueFd> lookup = openAt(listed.directory.get(), entry.name.c_str(), *flags);
    if (!lookup.ok())
        return lookup.failure();
    if (Status checked = checkNamespaceFile(lookup.value().get()); !checked.ok())
        return checked.failure();
    if (!listed.descriptors.valid()) {
        Result<UniqueFd> descriptors =
            openAt(AT_FDCWD, "/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (!descriptors.ok())
            return descriptors;
        listed.descriptors = std::move(descriptors.value());
    }
    char number[16] = {};
    std::to_chars(number, number + sizeof number - 1, lookup.value().get());
    return openAt(listed.descriptors.get(), number, O_RDONLY | O_CLOEXEC);
}

// The thread's own entry: /proc/PID/task/TID built from getpid() and
// gettid() names another process when /proc belongs to another pid
// namespace (nsenter --net --pid, unshare --pid with the outer /proc).
// The path is the kernel's link to the thread's namespace, chosen by no
// one else, so it is opened straight away: the lookup and reopen of
// openNamespace would rely on the same /proc and guard nothing more.
Result<UniqueFd> openCurrentNamespace() {
    return openAt(AT_FDCWD, "/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

Status switchNamespace(int handle) {
    if (setns(handle, CLONE_NEWNET) < 0)
        return Failure{systemError(errno)};
    return {};
}

namespace {

constexpr std::size_t kDirectoryBufferSize = 32'768;

} // namespace

bool isEntryName(std::string_view name) {
    return name != "." && name != "..";
}

EntryKind entryKindOf(unsigned mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

bool entryVanished(int errnum) {
    return errnum == ENOENT;
}

// std::string compares as unsigned bytes, a prefix first.
void sortEntries(std::vector<DirectoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
}

// A function-try-block: an allocation that fails (a name, the list) fails
// the listing with ENOMEM, as the netlink listings do.
Result<NamespaceDirectory> listDirectory(const std::string& path, std::vector<char>& buffer) try {
    // Read with getdents64(2) straight away: opendir(3) would add an
    // fstat(2) of its own to every listing.
    UniqueFd directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid())
        return Failure{systemError(errno)};
    // Off the stack: the program must run under a small stack limit. The
    // allocator's alignment suits dirent64.
    if (buffer.size() < kDirectoryBufferSize)
        buffer.resize(kDirectoryBufferSize);
    std::vector<std::string> names;
    int readError = 0;
    for (;;) {
        const ssize_t length = getdents64(directory.get(), buffer.data(), buffer.size());
        if (length <= 0) {
            readError = length < 0 ? errno : 0;
            break;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            const std::string_view name(entry->d_name);
            if (isEntryName(name))
                names.emplace_back(name);
            offset += entry->d_reclen;
        }
    }
    if (readError != 0)
        return Failure{systemError(readError)};

    // Each status is read relative to the directory that was read, which
    // also spares a walk of the whole path (a symbolic link, /var/run, on
    // most systems) per entry.
    std::vector<DirectoryEntry> kept;
    kept.reserve(names.size());
    for (std::string& name : names) {
        struct stat status;
        if (fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            kept.push_back({std::move(name), entryKindOf(status.st_mode)});
        } else if (!entryVanished(errno)) {
            return Failure{systemError(errno)};
        }
    }
    sortEntries(kept);
    return NamespaceDirectory{std::move(kept), std::move(directory), UniqueFd()};
} catch (const std::bad_alloc&) {
    return Failure{systemError(ENOMEM)};
}

} // namespace lslink::kernel
