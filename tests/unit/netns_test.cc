#include "kernel/errors.h"
#include "kernel/netns.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace lslink::kernel;

namespace {

int openDescriptors() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (dirent* entry = readdir(directory))
        count += entry->d_name[0] != '.';
    closedir(directory);
    return count;
}

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Entries as a container could make them. Only namespace files give a
// handle; whatever else an entry is, it is never opened: a FIFO would block
// the open (an alarm ends a test that hangs), a device would act on it.
TEST(OpenNamespace, OnlyNamespaceFilesGiveAHandle) {
    const std::string dir = testing::TempDir() + "netns_test." + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(close(open((dir + "/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
    ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const std::pair<const char*, const char*> links[] = {
        {"net", "/proc/self/ns/net"}, {"uts", "/proc/self/ns/uts"}, {"to-fifo", "fifo"},
        {"to-zero", "/dev/zero"},     {"to-null", "/dev/null"},     {"dangling", "nowhere"},
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ(symlink(target, (dir + "/" + name).c_str()), 0);

    struct Case {
        std::string path;
        int errnum;          // 0: a handle
        std::string namedAs; // the namespace file the handle is on
    };
    const Case cases[] = {
        {"/proc/self/ns/net", 0, "/proc/self/ns/net"},
        {dir + "/net", 0, "/proc/self/ns/net"},
        // Of another type: a namespace file all the same; setns(2) with
        // CLONE_NEWNET refuses it.
        {dir + "/uts", 0, "/proc/self/ns/uts"},
        {dir + "/file", EINVAL, ""},
        {dir + "/dir", EINVAL, ""},
        {dir + "/fifo", EINVAL, ""},
        {dir + "/to-fifo", EINVAL, ""},
        {dir + "/to-zero", EINVAL, ""},
        {dir + "/to-null", EINVAL, ""},
        {"/dev/null", EINVAL, ""},
        {"/proc/self/ns", EINVAL, ""},
        {dir + "/dangling", ENOENT, ""},
        {dir + "/missing", ENOENT, ""},
    };
    const int before = openDescriptors();
    alarm(30);
    for (const Case& c : cases) {
        Result<UniqueFd> opened = openNamespace(c.path);
        if (c.errnum != 0) {
            ASSERT_FALSE(opened.ok()) << c.path;
            EXPECT_EQ(opened.error->text, errorText(c.errnum)) << c.path;
            continue;
        }
        ASSERT_TRUE(opened.ok()) << c.path << ": " << opened.error->text;
        const int fd = opened.value().get();
        // A descriptor setns(2) takes: read-only, not O_PATH, close-on-exec.
        const int flags = fcntl(fd, F_GETFL);
        EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << c.path;
        EXPECT_EQ(flags & O_PATH, 0) << c.path;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.path;
        struct stat status {};
        ASSERT_EQ(fstat(fd, &status), 0);
        EXPECT_EQ(status.st_ino, inodeOf(c.namedAs)) << c.path;
        EXPECT_TRUE(closeNamespace(opened.value()).ok());
    }
    alarm(0);
    // The lookup's descriptor is closed on every path.
    EXPECT_EQ(openDescriptors(), before);

    for (const auto& [name, target] : links)
        unlink((dir + "/" + name).c_str());
    unlink((dir + "/fifo").c_str());
    unlink((dir + "/file").c_str());
    rmdir((dir + "/dir").c_str());
    rmdir(dir.c_str());
}

} // namespace
