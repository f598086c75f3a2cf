#include "netns.h"

#include <algorithm>
#include <cerrno>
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

Result<UniqueFd> openPath(const std::string& path, int flags) {
    const int fd = openat(AT_FDCWD, path.c_str(), flags, 0);
    if (fd < 0)
        return Failure{systemError(errno)};
    return UniqueFd(fd);
}

Status checkNamespaceFile(int fd) {
    struct statfs filesystem;
    if (fstatfs(fd, &filesystem) < 0)
        return Failure{systemError(errno)};
    // Not a namespace file: setns(2) would refuse it the same way.
    if (filesystem.f_type != NSFS_MAGIC)
        return Failure{systemError(EINVAL)};
    return {};
}

} // namespace

// An entry is whatever its creator made it, and is not looked at again here:
// the listing's status read, made when the search began, tells a regular
// file (what `ip netns add` makes, a namespace mounted on it) from a
// symbolic link. A file is opened as it is: no device hides behind one.
// O_NOFOLLOW refuses a file replaced by a link since, and O_NONBLOCK keeps a
// file replaced by a FIFO from blocking the open. A link can lead to a FIFO
// or to a device, whose open acts (/dev/ptmx makes a pseudo-terminal pair):
// O_PATH follows it and opens no file, so its target is looked at before it
// is opened, and the reopen goes through the descriptor, not the path, so it
// gets the very file that was looked at.
Result<UniqueFd> openNamespace(const std::string& path, EntryKind seen) {
    if (seen == EntryKind::Other)
        return Failure{systemError(EINVAL)};
    const bool file = seen == EntryKind::File;
    Result<UniqueFd> opened =
        openPath(path, file ? O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK : O_PATH | O_CLOEXEC);
    if (!opened.ok())
        return opened;
    if (Status checked = checkNamespaceFile(opened.value().get()); !checked.ok())
        return Failure{*checked.error};
    if (file)
        return opened;
    return openPath("/proc/self/fd/" + std::to_string(opened.value().get()), O_RDONLY | O_CLOEXEC);
}

// The thread's own entry: /proc/PID/task/TID built from getpid() and
// gettid() names another process when /proc belongs to another pid
// namespace (nsenter --net --pid, unshare --pid with the outer /proc).
// The path is the kernel's link to the thread's namespace, chosen by no
// one else, so it is opened straight away: the lookup and reopen of
// openNamespace would rely on the same /proc and guard nothing more.
Result<UniqueFd> openCurrentNamespace() {
    return openPath("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

Status closeNamespace(UniqueFd& handle) {
    if (const int errnum = handle.close(); errnum != 0)
        return Failure{systemError(errnum)};
    return {};
}

Status switchNamespace(int handle) {
    if (setns(handle, CLONE_NEWNET) < 0)
        return Failure{systemError(errno)};
    return {};
}

namespace {

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

} // namespace

// A function-try-block: an allocation that fails (a name, the list) fails
// the listing with ENOMEM, as the netlink listings do.
Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) try {
    // Read with getdents64(2) straight away: opendir(3) would add an
    // fstat(2) of its own to every listing.
    const UniqueFd directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid())
        return Failure{systemError(errno)};
    std::vector<std::string> names;
    // Off the stack: the program must run under a small stack limit.
    alignas(dirent64) static char buffer[32'768];
    int readError = 0;
    for (;;) {
        const ssize_t length = getdents64(directory.get(), buffer, sizeof buffer);
        if (length <= 0) {
            readError = length < 0 ? errno : 0;
            break;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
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
            kept.push_back({std::move(name), kindOf(status.st_mode)});
        } else if (errno != ENOENT) {
            return Failure{systemError(errno)};
        }
    }
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(kept.begin(), kept.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return kept;
} catch (const std::bad_alloc&) {
    return Failure{systemError(ENOMEM)};
}

} // namespace lslink::kernel
