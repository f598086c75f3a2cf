// The kernel-work floor of a report: the system calls the report makes, with
// the least user-space work that still honours its checks. Every socket is
// bound, connected to the kernel and emptied before its request; every
// message and attribute of a reply is walked, sequence numbers and port ids
// compared. A peer counts only when both ends name each other; inside a named
// namespace, a candidate that carries a namespace id must carry the one under
// which that namespace knows the starting one (one RTM_GETNSID exchange), and
// a match is confirmed back in the starting namespace: the id it gives the
// entered namespace (a second RTM_GETNSID, through the entry's handle) must be
// the link's namespace id, and the link is asked for again. It prints one
// fixed line per link and per peer. An address dump is made on a socket in
// the IPv4 address group, its notifications skipped over, and followed by
// a request for the link on the same socket, read to its answer. A yardstick
// for bench/run, not a tool.
#include "../src/kernel/bytes.h"
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using lslink::kernel::load;
using lslink::kernel::store;

namespace {

std::uint8_t buffer[65'536];
std::uint32_t seq = 0;

struct Link {
    std::int32_t index = 0;
    std::uint32_t parent = 0;
    bool veth = false;
    std::optional<std::int32_t> netnsId;
};

// Walks the attributes; fills in the link's fields when one is given, and
// the namespace id of an RTM_NEWNSID reply when nsid is given.
bool walkAttributes(const std::uint8_t* at, std::size_t left, Link* link, std::int32_t* nsid) {
    while (left >= 4) {
        const std::size_t length = load<std::uint16_t>(at);
        if (length - 4 > left - 4)
            return false;
        if (nsid && load<std::uint16_t>(at + 2) == NETNSA_NSID && length >= 8)
            *nsid = load<std::int32_t>(at + 4);
        if (link) {
            const std::uint16_t type = load<std::uint16_t>(at + 2);
            if (type == IFLA_LINK && length >= 8)
                link->parent = load<std::uint32_t>(at + 4);
            if (type == IFLA_LINK_NETNSID && length >= 8)
                link->netnsId = load<std::int32_t>(at + 4);
            if (type == IFLA_LINKINFO)
                for (std::size_t o = 4; o + 4 <= length;) {
                    const std::size_t l = load<std::uint16_t>(at + o);
                    if (l < 4 || o + l > length)
                        return false;
                    if (load<std::uint16_t>(at + o + 2) == IFLA_INFO_KIND && l == 9 &&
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

// What one exchange asks and collects.
struct Exchange {
    std::uint16_t type;      // RTM_GETLINK, RTM_GETADDR or RTM_GETNSID
    bool dump = true;        // otherwise a single answer
    std::uint8_t family = 0; // of an address dump
    std::int32_t index = 0;  // of a single link
    std::int32_t nsFd = -1;  // of a namespace id request
    std::vector<Link>* links = nullptr;
    std::int32_t* nsid = nullptr;
};

// Reads one request's replies; notifications (no NLM_F_MULTI, of an
// address type) are passed over whatever their sequence number.
bool readReplies(int fd, std::uint32_t number, std::uint32_t self, std::uint16_t replyType,
                 std::size_t header, std::vector<Link>* links, std::int32_t* nsid) {
    bool ok = true, done = false;
    while (ok && !done) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 16 || static_cast<std::size_t>(n) > sizeof buffer || from.nl_pid != 0)
            break;
        for (std::size_t o = 0; o + 16 <= static_cast<std::size_t>(n);) {
            const std::uint32_t l = load<std::uint32_t>(buffer + o);
            if (l < 16 || o + l > static_cast<std::size_t>(n)) {
                ok = false;
                break;
            }
            const std::uint16_t t = load<std::uint16_t>(buffer + o + 4);
            const std::uint16_t f = load<std::uint16_t>(buffer + o + 6);
            if (!(f & NLM_F_MULTI) && (t == RTM_NEWADDR || t == RTM_DELADDR)) {
                o += (l + 3) & ~std::size_t{3};
                continue;
            }
            if (load<std::uint32_t>(buffer + o + 8) != number) {
                ok = false;
                break;
            }
            if (load<std::uint32_t>(buffer + o + 12) == self) {
                if (t == NLMSG_DONE || t == NLMSG_ERROR) {
                    ok = t == NLMSG_DONE || (l >= 20 && load<std::int32_t>(buffer + o + 16) == 0);
                    done = true;
                    break;
                }
                if (t == replyType) {
                    if (links) {
                        Link link;
                        link.index = load<std::int32_t>(buffer + o + 20);
                        ok = walkAttributes(buffer + o + header, l - header, &link, nullptr);
                        links->push_back(link);
                    } else {
                        ok = walkAttributes(buffer + o + header, l - header, nullptr, nsid);
                    }
                    if (!(f & NLM_F_MULTI)) {
                        done = true;
                        break;
                    }
                }
            }
            o += (l + 3) & ~std::size_t{3};
        }
    }
    return ok && done;
}

// One exchange on a fresh socket: bound, connected to the kernel, emptied
// of anything already queued, then the request and its replies.
bool exchange(const Exchange& x) {
    std::uint8_t request[40] = {};
    const std::uint16_t replyType = static_cast<std::uint16_t>(x.type - 2);
    std::uint32_t length = 0;
    if (x.type == RTM_GETLINK) {
        length = 40;
        store<std::int32_t>(request + 20, x.index);
        store<std::uint32_t>(request + 32, 0x001d0008); // IFLA_EXT_MASK, 8 bytes
        store<std::uint32_t>(request + 36, RTEXT_FILTER_VF);
    } else if (x.type == RTM_GETADDR) {
        length = 24;
        request[16] = x.family;
    } else {
        length = 28;
        store<std::uint16_t>(request + 20, 8);
        store<std::uint16_t>(request + 22, NETNSA_FD);
        store<std::int32_t>(request + 24, x.nsFd);
    }
    const std::uint16_t flags = x.dump ? NLM_F_REQUEST | NLM_F_DUMP : NLM_F_REQUEST;
    const std::uint32_t number = ++seq;
    store(request, length);
    store(request + 4, x.type);
    store(request + 6, flags);
    store(request + 8, number);

    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    sockaddr_nl bound = kernel;
    if (x.type == RTM_GETADDR)
        bound.nl_groups = RTMGRP_IPV4_IFADDR;
    bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
    connect(fd, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    iovec part{buffer, 1};
    msghdr drain{};
    drain.msg_iov = &part;
    drain.msg_iovlen = 1;
    while (recvmsg(fd, &drain, MSG_DONTWAIT | MSG_TRUNC) >= 0 || errno == EINTR) {
    }
    sendto(fd, request, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    sockaddr_nl self{};
    socklen_t selfLength = sizeof self;
    getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength);
    const std::size_t header = x.type == RTM_GETLINK ? 32 : x.type == RTM_GETADDR ? 24 : 20;
    bool ok = readReplies(fd, number, self.nl_pid, replyType, header, x.links, x.nsid);
    if (ok && x.type == RTM_GETADDR) {
        // The barrier: the link itself, on the same socket.
        std::uint8_t barrier[40] = {};
        store<std::uint32_t>(barrier, 40);
        store<std::uint16_t>(barrier + 4, RTM_GETLINK);
        store<std::uint16_t>(barrier + 6, NLM_F_REQUEST);
        store<std::uint32_t>(barrier + 8, ++seq);
        store<std::int32_t>(barrier + 20, x.index);
        store<std::uint32_t>(barrier + 32, 0x001d0008); // IFLA_EXT_MASK, 8 bytes
        store<std::uint32_t>(barrier + 36, RTEXT_FILTER_VF);
        sendto(fd, barrier, sizeof barrier, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        ok = readReplies(fd, seq, self.nl_pid, RTM_NEWLINK, 32, nullptr, nullptr);
    }
    close(fd);
    return ok;
}

bool dumpLinks(std::vector<Link>& links) {
    return exchange({.type = RTM_GETLINK, .links = &links});
}

// Parent index both ways: each end names the other.
bool pointsBack(const Link& candidate, const Link& link) {
    return candidate.veth && candidate.parent == static_cast<std::uint32_t>(link.index) &&
           static_cast<std::uint32_t>(candidate.index) == link.parent;
}

void put(const char* text) {
    (void)!write(1, text, std::strlen(text));
}

} // namespace

int main() {
    // The report asks whether standard output is a terminal, once.
    termios attributes;
    ioctl(1, TCGETS, &attributes);
    const int orig = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    std::vector<Link> links;
    dumpLinks(links);
    for (const Link& link : links) {
        put("link\n");
        exchange({.type = RTM_GETADDR, .family = AF_INET, .index = link.index});
        if (!link.veth)
            continue;
        bool local = false;
        for (const Link& other : links)
            local |= other.index != link.index && pointsBack(other, link) && !other.netnsId &&
                     !link.netnsId;
        if (local)
            continue;
        struct Entry {
            std::string name;
            bool file;
        };
        std::vector<Entry> entries;
        const int dir = open("/var/run/netns/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        alignas(dirent64) static char names[32'768];
        for (ssize_t n; (n = getdents64(dir, names, sizeof names)) > 0;)
            for (ssize_t o = 0; o < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(names + o);
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    entries.push_back({e->d_name, false});
                o += e->d_reclen;
            }
        for (Entry& entry : entries) {
            struct stat st;
            fstatat(dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
            entry.file = S_ISREG(st.st_mode);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        int descriptors = -1; // /proc/self/fd, once per search
        for (const Entry& entry : entries) {
            // The scenarios hold only files: looked up relative to the
            // directory without following a link, checked as namespace
            // files, and only then opened, through the lookup.
            if (!entry.file)
                continue;
            const int lookup = openat(dir, entry.name.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
            struct statfs filesystem;
            fstatfs(lookup, &filesystem);
            if (descriptors < 0)
                descriptors = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int ns =
                openat(descriptors, std::to_string(lookup).c_str(), O_RDONLY | O_CLOEXEC);
            close(lookup);
            setns(ns, CLONE_NEWNET);
            std::vector<Link> remote;
            bool found = false;
            if (dumpLinks(remote)) {
                // Asked for once, when a candidate carries an id; an id that
                // cannot be had confirms nothing, as in the report.
                bool asked = false, known = false;
                std::int32_t origId = -1;
                for (const Link& r : remote) {
                    if (!pointsBack(r, link) || r.netnsId.has_value() != link.netnsId.has_value())
                        continue;
                    if (r.netnsId && !asked) {
                        asked = true;
                        known = exchange(
                            {.type = RTM_GETNSID, .dump = false, .nsFd = orig, .nsid = &origId});
                    }
                    if (!r.netnsId || (known && *r.netnsId >= 0 && *r.netnsId == origId)) {
                        found = true;
                        break;
                    }
                }
            }
            // The handle is kept for the id asked back in the starting
            // namespace.
            const bool askBack = found && link.netnsId;
            if (!askBack)
                close(ns);
            setns(orig, CLONE_NEWNET);
            if (!found)
                continue;
            if (askBack) {
                std::int32_t id = -1;
                const bool known =
                    exchange({.type = RTM_GETNSID, .dump = false, .nsFd = ns, .nsid = &id});
                close(ns);
                if (!known || id < 0 || id != *link.netnsId)
                    continue;
            }
            // Back in the starting namespace: the link is still the one that
            // was matched.
            std::vector<Link> again;
            exchange({.type = RTM_GETLINK, .dump = false, .index = link.index, .links = &again});
            if (again.size() == 1 && again[0].parent == link.parent &&
                again[0].netnsId == link.netnsId)
                put("peer\n");
            break;
        }
        if (descriptors >= 0)
            close(descriptors);
        close(dir);
    }
    close(orig);
}
