#include "kernel/errors.h"
#include "kernel/netns.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace lslink::kernel;

namespace {

int openDescriptors() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(directory);
    return count;
}

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Counts the opens of the files it watches: inotify reports every open that
// acts (IN_OPEN), and none for an O_PATH lookup.
class OpenWatch {
  public:
    OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() { close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    void watch(const std::string& path) {
        const int wd = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
        ASSERT_GE(wd, 0) << path;
        names_[wd] = path;
    }
    // The files opened since the last call, one name per open.
    std::vector<std::string> opened() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->mask & IN_OPEN)
                    names.push_back(names_[event->wd]);
                offset += static_cast<ssize_t>(sizeof *event + event->len);
            }
        return names;
    }

  private:
    int fd_;
    std::map<int, std::string> names_;
};

// The buffer that the listings of a case read into, as a KernelSystem keeps
// one for its run.
std::vector<char> buffer;

// Entries as a container could make them, and as they can have become by
// the time they are opened. Only namespace files give a handle; whatever
// else an entry is, it is never opened: a FIFO's writer would see a reader
// (and an open could wait for one; an alarm ends a test that hangs), a
// device would act.
class OpenNamespace : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(close(open((dir + "/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
        ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0700), 0);
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
        // The numbers of /dev/null: an open that does nothing, where devices
        // may be made and opened at all.
        device = mknod((dir + "/device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        if (device) {
            const int fd = open((dir + "/device").c_str(), O_RDONLY | O_CLOEXEC);
            device = fd >= 0;
            if (fd >= 0)
                close(fd);
        }
        for (const auto& [name, target] : links)
            ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
        watch.watch(dir + "/fifo");
        if (device)
            watch.watch(dir + "/device");
        (void)watch.opened();
        alarm(30);
    }
    void TearDown() override {
        alarm(0);
        for (const auto& [name, target] : links)
            unlink((dir + "/" + name).c_str());
        unlink((dir + "/device").c_str());
        unlink((dir + "/fifo").c_str());
        unlink((dir + "/file").c_str());
        rmdir((dir + "/dir").c_str());
        rmdir(dir.c_str());
    }

    struct Case {
        std::string name;
        EntryKind seen;      // what the listing saw of it
        int errnum;          // 0: a handle
        std::string namedAs; // the namespace file the handle is on
    };
    static void check(NamespaceDirectory& listed, const Case& c) {
        const std::string& name = c.name;
        Result<UniqueFd> opened = openNamespace(listed, {c.name, c.seen});
        if (c.errnum != 0) {
            ASSERT_FALSE(opened.ok()) << name;
            EXPECT_EQ(opened.error().errnum, c.errnum) << name;
            EXPECT_EQ(opened.error().text, errorText(c.errnum)) << name;
            return;
        }
        ASSERT_TRUE(opened.ok()) << name << ": " << opened.error().text;
        const int fd = opened.value().get();
        // A descriptor setns(2) takes: read-only, not O_PATH, close-on-exec.
        const int flags = fcntl(fd, F_GETFL);
        EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << name;
        EXPECT_EQ(flags & O_PATH, 0) << name;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << name;
        struct stat status {};
        ASSERT_EQ(fstat(fd, &status), 0);
        EXPECT_EQ(status.st_ino, inodeOf(c.namedAs)) << name;
        EXPECT_EQ(opened.value().close(), 0);
    }
    // The cases opened through one listing of the directory. Every
    // descriptor is closed with the listing; while it lasts it holds the
    // directory and, once an entry has been reopened, /proc/self/fd.
    void checkAll(const std::vector<Case>& cases) {
        const int before = openDescriptors();
        {
            Result<NamespaceDirectory> listed = listDirectory(dir, buffer);
            ASSERT_TRUE(listed.ok()) << listed.error().text;
            for (const Case& c : cases)
                check(listed.value(), c);
            EXPECT_EQ(openDescriptors(), before + 1 + listed.value().descriptors.valid());
        }
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_EQ(watch.opened(), std::vector<std::string>{});
        // The watch itself sees an open.
        const int fd = open((dir + "/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(watch.opened(), std::vector<std::string>{dir + "/fifo"});
    }

    const std::string dir = testing::TempDir() + "netns_test." + std::to_string(getpid());
    const std::vector<std::pair<std::string, std::string>> links = {
        {"net", "/proc/self/ns/net"}, {"uts", "/proc/self/ns/uts"}, {"to-fifo", "fifo"},
        {"to-device", "device"},      {"to-zero", "/dev/zero"},     {"to-null", "/dev/null"},
        {"dangling", "nowhere"},
    };
    bool device = false;
    OpenWatch watch;
};

TEST_F(OpenNamespace, EntriesAsListed) {
    std::vector<Case> cases;
    std::vector<std::string> names;
    {
        const Result<NamespaceDirectory> listed = listDirectory(dir, buffer);
        ASSERT_TRUE(listed.ok()) << listed.error().text;
        EXPECT_FALSE(listed.value().descriptors.valid());
        const std::map<std::string, std::pair<EntryKind, int>> expected = {
            {"dangling", {EntryKind::Link, ENOENT}},
            {"device", {EntryKind::Other, EINVAL}},
            {"dir", {EntryKind::Other, EINVAL}},
            {"fifo", {EntryKind::Other, EINVAL}},
            {"file", {EntryKind::File, EINVAL}},
            {"net", {EntryKind::Link, 0}},
            {"to-device", {EntryKind::Link, EINVAL}},
            {"to-fifo", {EntryKind::Link, EINVAL}},
            {"to-null", {EntryKind::Link, EINVAL}},
            {"to-zero", {EntryKind::Link, EINVAL}},
            // Of another type: a namespace file all the same; setns(2) with
            // CLONE_NEWNET refuses it.
            {"uts", {EntryKind::Link, 0}},
        };
        for (const DirectoryEntry& entry : listed.value().entries) {
            names.push_back(entry.name);
            if (entry.name == "device" && !device)
                continue;
            const auto wanted = expected.find(entry.name);
            ASSERT_NE(wanted, expected.end()) << entry.name;
            EXPECT_EQ(entry.kind, wanted->second.first) << entry.name;
            cases.push_back({entry.name, entry.kind, wanted->second.second,
                             entry.name == "net" ? "/proc/self/ns/net" : "/proc/self/ns/uts"});
        }
    }
    std::vector<std::string> all = {"dangling",  "dir",     "fifo",    "file",    "net",
                                    "to-device", "to-fifo", "to-null", "to-zero", "uts"};
    if (device)
        all.insert(all.begin() + 1, "device");
    EXPECT_EQ(names, all);
    checkAll(cases);
}

// Between the listing's status read and the open, an entry can be exchanged
// for anything; the listing's view only says whether to follow a link.
TEST_F(OpenNamespace, EntriesChangedSinceTheListing) {
    std::vector<Case> cases = {
        // Seen as a file, now a FIFO, a link to one, or a link to a
        // namespace file (links are not followed from a file).
        {"fifo", EntryKind::File, EINVAL, ""},
        {"to-fifo", EntryKind::File, EINVAL, ""},
        {"net", EntryKind::File, EINVAL, ""},
        // Seen as a link, now a FIFO, a file or a directory.
        {"fifo", EntryKind::Link, EINVAL, ""},
        {"file", EntryKind::Link, EINVAL, ""},
        {"dir", EntryKind::Link, EINVAL, ""},
        {"missing", EntryKind::File, ENOENT, ""},
        {"missing", EntryKind::Link, ENOENT, ""},
        // Refused as listed, whatever it is now.
        {"net", EntryKind::Other, EINVAL, ""},
        {"net", EntryKind::Link, 0, "/proc/self/ns/net"},
    };
    if (device) {
        // Seen as a file or as a link, now a device or a link to one.
        cases.push_back({"device", EntryKind::File, EINVAL, ""});
        cases.push_back({"to-device", EntryKind::File, EINVAL, ""});
        cases.push_back({"device", EntryKind::Link, EINVAL, ""});
        cases.push_back({"to-device", EntryKind::Link, EINVAL, ""});
    }
    checkAll(cases);
    if (!device)
        GTEST_SKIP() << "no device could be made and opened here; its cases did not run";
}

// A handle closed gives its number up: closing it again, or its end, leaves
// alone the descriptor that took the number since.
TEST(UniqueFd, ClosedOnce) {
    UniqueFd handle(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(handle.valid());
    const int number = handle.get();
    EXPECT_EQ(handle.close(), 0);
    EXPECT_FALSE(handle.valid());
    EXPECT_EQ(handle.get(), -1);
    // The lowest free number, the one just closed.
    const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(other, number);
    EXPECT_EQ(handle.close(), 0);
    { const UniqueFd ended = std::move(handle); }
    EXPECT_EQ(fcntl(other, F_GETFD), FD_CLOEXEC);
    close(other);
}

} // namespace
