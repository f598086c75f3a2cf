#include "kernel/errors.h"
#include "kernel/netns.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Entries as a container could make them, opened as the listing showed
// them. Only namespace files give a handle; whatever else an entry is, it is
// never opened: a FIFO would block the open (an alarm ends a test that
// hangs), a device would act on it.
class OpenNamespace : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(close(open((dir + "/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
        ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0700), 0);
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
        for (const auto& [name, target] : links)
            ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
        alarm(30);
    }
    void TearDown() override {
        alarm(0);
        for (const auto& [name, target] : links)
            unlink((dir + "/" + name).c_str());
        unlink((dir + "/fifo").c_str());
        unlink((dir + "/file").c_str());
        rmdir((dir + "/dir").c_str());
        rmdir(dir.c_str());
    }

    struct Case {
        std::string path;
        EntryKind seen;
        int errnum;          // 0: a handle
        std::string namedAs; // the namespace file the handle is on
    };
    static void check(const Case& c) {
        Result<UniqueFd> opened = openNamespace(c.path, c.seen);
        if (c.errnum != 0) {
            ASSERT_FALSE(opened.ok()) << c.path;
            EXPECT_EQ(opened.error->text, errorText(c.errnum)) << c.path;
            return;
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

    const std::string dir = testing::TempDir() + "netns_test." + std::to_string(getpid());
    const std::vector<std::pair<std::string, std::string>> links = {
        {"net", "/proc/self/ns/net"}, {"uts", "/proc/self/ns/uts"}, {"to-fifo", "fifo"},
        {"to-zero", "/dev/zero"},     {"to-null", "/dev/null"},     {"dangling", "nowhere"},
    };
};

TEST_F(OpenNamespace, EntriesAsListed) {
    const Result<std::vector<DirectoryEntry>> listed = listDirectory(dir);
    ASSERT_TRUE(listed.ok()) << listed.error->text;
    const std::map<std::string, std::pair<EntryKind, int>> expected = {
        {"dangling", {EntryKind::Link, ENOENT}},
        {"dir", {EntryKind::Other, EINVAL}},
        {"fifo", {EntryKind::Other, EINVAL}},
        {"file", {EntryKind::File, EINVAL}},
        {"net", {EntryKind::Link, 0}},
        {"to-fifo", {EntryKind::Link, EINVAL}},
        {"to-null", {EntryKind::Link, EINVAL}},
        {"to-zero", {EntryKind::Link, EINVAL}},
        // Of another type: a namespace file all the same; setns(2) with
        // CLONE_NEWNET refuses it.
        {"uts", {EntryKind::Link, 0}},
    };
    std::vector<std::string> names;
    const int before = openDescriptors();
    for (const auto& [name, kind] : listed.value()) {
        names.push_back(name);
        const auto wanted = expected.find(name);
        ASSERT_NE(wanted, expected.end()) << name;
        EXPECT_EQ(kind, wanted->second.first) << name;
        check({dir + "/" + name, kind, wanted->second.second,
               name == "net" ? "/proc/self/ns/net" : "/proc/self/ns/uts"});
    }
    // The lookup's descriptor is closed on every path.
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(names, (std::vector<std::string>{"dangling", "dir", "fifo", "file", "net", "to-fifo",
                                               "to-null", "to-zero", "uts"}));
}

// The listing's view can be out of date by the time an entry is opened.
TEST_F(OpenNamespace, EntriesChangedSinceTheListing) {
    const Case cases[] = {
        // A file replaced by a FIFO: opened without waiting for a writer.
        {dir + "/fifo", EntryKind::File, EINVAL, ""},
        // A file replaced by a link: not followed.
        {dir + "/net", EntryKind::File, ELOOP, ""},
        // A link replaced by a file or a directory: looked up, refused.
        {dir + "/file", EntryKind::Link, EINVAL, ""},
        {dir + "/dir", EntryKind::Link, EINVAL, ""},
        {dir + "/missing", EntryKind::File, ENOENT, ""},
        {dir + "/missing", EntryKind::Link, ENOENT, ""},
        // Refused as listed, whatever it is now.
        {"/proc/self/ns/net", EntryKind::Other, EINVAL, ""},
        {"/proc/self/ns/net", EntryKind::Link, 0, "/proc/self/ns/net"},
    };
    const int before = openDescriptors();
    for (const Case& c : cases)
        check(c);
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
