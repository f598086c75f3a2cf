#include "netns.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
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

// An entry is whatever its creator made it. A regular file (what
// `ip netns add` makes, a namespace mounted on it) is opened as it is: no
// device hides behind one. A symbolic link can lead to a FIFO, whose open
// blocks, or to a device, whose open acts (/dev/ptmx makes a
// pseudo-terminal pair): O_PATH follows it and opens no file, so its target
// is looked at before it is opened, and the reopen goes through the
// descriptor, not the path, so it gets the very file that was looked at.
// Anything else (a device, a FIFO, a directory) is never a namespace file.
Result<UniqueFd> openNamespace(const std::string& path) {
    struct stat entry;
    if (fstatat(AT_FDCWD, path.c_str(), &entry, AT_SYMLINK_NOFOLLOW) < 0)
        return Failure{systemError(errno)};
    const bool regular = S_ISREG(entry.st_mode);
    if (!regular && !S_ISLNK(entry.st_mode))
        return Failure{systemError(EINVAL)};
    // O_NOFOLLOW: a regular entry replaced by a link since is refused.
    Result<UniqueFd> opened =
        openPath(path, regular ? O_RDONLY | O_CLOEXEC | O_NOFOLLOW : O_PATH | O_CLOEXEC);
    if (!opened.ok())
        return opened;
    if (Status checked = checkNamespaceFile(opened.value().get()); !checked.ok())
        return Failure{*checked.error};
    if (regular)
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

bool isSpecial(mode_t mode) {
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

} // namespace

Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) {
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

    const std::string prefix = path.ends_with('/') ? path : path + "/";
    std::vector<DirectoryEntry> kept;
    kept.reserve(names.size());
    for (std::string& name : names) {
        struct stat status;
        if (lstat((prefix + name).c_str(), &status) == 0) {
            kept.push_back({std::move(name), isSpecial(status.st_mode)});
        } else if (errno != ENOENT) {
            return Failure{systemError(errno)};
        }
    }
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(kept.begin(), kept.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return kept;
}

} // namespace lslink::kernel
