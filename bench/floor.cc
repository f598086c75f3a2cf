// The kernel-work floor of a report: the system calls the report makes, with
// the least user-space work that still honours its checks (every message and
// every attribute walked, sequence numbers and port ids compared). It prints
// one fixed line per link and per peer. A yardstick for bench/run, not a tool.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

std::uint8_t buffer[65'536];
std::uint32_t seq = 0;

struct Link {
    std::int32_t index;
    std::uint32_t parent;
    bool veth;
};

template <typename T> T load(const std::uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

bool walkAttributes(const std::uint8_t* at, std::size_t left, Link* link) {
    while (left >= 4) {
        const std::size_t length = load<std::uint16_t>(at);
        if (length - 4 > left - 4)
            return false;
        if (link) {
            const std::uint16_t type = load<std::uint16_t>(at + 2);
            if (type == 5 && length >= 8)
                link->parent = load<std::uint32_t>(at + 4);
            if (type == 18)
                for (std::size_t o = 4; o + 4 <= length;) {
                    const std::size_t l = load<std::uint16_t>(at + o);
                    if (l < 4 || o + l > length)
                        return false;
                    if (load<std::uint16_t>(at + o + 2) == 1 && l == 9 &&
                        !std::memcmp(at + o + 4, "veth", 4))
                        link->veth = true;
                    o += (l + 3) & ~std::size_t{3};
                }
        }
        const std::size_t step = (length + 3) & ~std::size_t{3};
        if (step >= left)
            break;
        at += step;
        left -= step;
    }
    return true;
}

// One dump; links are collected when wanted, address replies only walked.
bool dump(std::uint16_t type, std::uint8_t family, std::vector<Link>* links) {
    std::uint8_t request[40] = {};
    const std::uint32_t length = type == 18 ? 40 : 24;
    const std::uint16_t flags = 0x301;
    const std::uint32_t number = ++seq;
    std::memcpy(request, &length, 4);
    std::memcpy(request + 4, &type, 2);
    std::memcpy(request + 6, &flags, 2);
    std::memcpy(request + 8, &number, 4);
    request[16] = family;
    if (type == 18) {
        const std::uint32_t ext[2] = {0x001d0008, 1};
        std::memcpy(request + 32, ext, 8);
    }
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bind(fd, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    sendto(fd, request, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    sockaddr_nl self{};
    socklen_t selfLength = sizeof self;
    getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength);
    bool ok = true, done = false;
    while (ok && !done) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 16)
            break;
        for (std::size_t o = 0; o + 16 <= static_cast<std::size_t>(n);) {
            const std::uint32_t l = load<std::uint32_t>(buffer + o);
            if (l < 16 || o + l > static_cast<std::size_t>(n) ||
                load<std::uint32_t>(buffer + o + 8) != number) {
                ok = false;
                break;
            }
            const std::uint16_t t = load<std::uint16_t>(buffer + o + 4);
            if (load<std::uint32_t>(buffer + o + 12) == self.nl_pid) {
                if (t == 2 || t == 3) {
                    done = true;
                    break;
                }
                if (t == type - 2) {
                    Link link{load<std::int32_t>(buffer + o + 20), 0, false};
                    const std::size_t header = type == 18 ? 32 : 24;
                    ok = walkAttributes(buffer + o + header, l - header, links ? &link : nullptr);
                    if (links)
                        links->push_back(link);
                }
            }
            o += (l + 3) & ~std::size_t{3};
        }
    }
    close(fd);
    return ok;
}

void put(const char* text) {
    (void)!write(1, text, std::strlen(text));
}

} // namespace

int main() {
    const std::string self =
        "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(gettid()) + "/ns/net";
    const int orig = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<Link> links;
    dump(18, 0, &links);
    for (const Link& link : links) {
        put("link\n");
        dump(22, 2, nullptr);
        if (!link.veth)
            continue;
        bool local = false;
        for (const Link& other : links)
            local |= other.index != link.index && other.veth &&
                     other.parent == static_cast<std::uint32_t>(link.index);
        if (local)
            continue;
        std::vector<std::string> names;
        const int dir = open("/var/run/netns/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        alignas(dirent64) char entries[32'768];
        for (ssize_t n; (n = getdents64(dir, entries, sizeof entries)) > 0;)
            for (ssize_t o = 0; o < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(entries + o);
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.emplace_back(e->d_name);
                o += e->d_reclen;
            }
        close(dir);
        struct stat st;
        for (const std::string& name : names)
            lstat(("/var/run/netns/" + name).c_str(), &st);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // Looked up, checked as a namespace file, reopened from the lookup.
            const int lookup = open(("/var/run/netns/" + name).c_str(), O_PATH | O_CLOEXEC);
            struct statfs filesystem;
            fstatfs(lookup, &filesystem);
            const int ns =
                open(("/proc/self/fd/" + std::to_string(lookup)).c_str(), O_RDONLY | O_CLOEXEC);
            close(lookup);
            setns(ns, CLONE_NEWNET);
            std::vector<Link> remote;
            dump(18, 0, &remote);
            bool found = false;
            for (const Link& r : remote)
                found |= r.veth && r.parent == static_cast<std::uint32_t>(link.index);
            if (found)
                put("peer\n");
            close(ns);
            setns(orig, CLONE_NEWNET);
            if (found)
                break;
        }
    }
    close(orig);
}
