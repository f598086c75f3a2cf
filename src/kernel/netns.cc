#include "netns.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"

Result<int> openNamespace(const std::string& path) {
    const int fd = openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return {kNoNamespace, systemError(errno)};
    return {fd, {}};
}

std::string currentNamespacePath(int pid, int tid) {
    return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/ns/net";
}

Result<int> openCurrentNamespace() {
    return openNamespace(currentNamespacePath(getpid(), gettid()));
}

Status closeNamespace(int& handle) {
    if (close(handle) < 0)
        return Status{systemError(errno)};
    handle = kNoNamespace;
    return {};
}

Status switchNamespace(int handle) {
    if (setns(handle, CLONE_NEWNET) < 0)
        return Status{systemError(errno)};
    return {};
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
    Result<std::vector<std::string>> result;
    // Read with getdents64(2) straight away: opendir(3) would add an
    // fstat(2) of its own to every listing.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result.error = systemError(errno);
        return result;
    }
    std::vector<std::string> names;
    alignas(dirent64) char buffer[32'768];
    int readError = 0;
    for (;;) {
        const ssize_t length = getdents64(fd, buffer, sizeof buffer);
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
    close(fd);
    if (readError != 0) {
        result.error = systemError(readError);
        return result;
    }

    const std::string prefix = path.ends_with('/') ? path : path + "/";
    std::vector<std::string>& kept = result.value;
    kept.reserve(names.size());
    for (std::string& name : names) {
        struct stat status;
        if (lstat((prefix + name).c_str(), &status) == 0) {
            kept.push_back(std::move(name));
        } else if (errno != ENOENT) {
            result.error = systemError(errno);
            kept.clear();
            return result;
        }
    }
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(kept.begin(), kept.end());
    return result;
}
