#include "rtnetlink.h"

#include <cerrno>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "errors.h"

namespace {

constexpr int kWaitMilliseconds = 60'000;

// Process-wide, across namespaces: every request takes the next number, also
// one that fails before it is sent.
std::uint32_t sequenceCounter = 0;

// One buffer for every read of the run; the report is single-threaded.
std::uint8_t receiveBuffer[65'536];

class SocketCloser {
  public:
    explicit SocketCloser(int fd) : fd_(fd) {}
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;
    ~SocketCloser() { close(fd_); }

  private:
    int fd_;
};

Status failure(int errnum) {
    return Status{systemError(errnum)};
}

// The socket is non-blocking, so a send or read that cannot go ahead waits
// here, for at most a minute each time.
Status waitFor(int fd, short events) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, kWaitMilliseconds);
        if (ready > 0)
            return {};
        if (ready == 0)
            return failure(EAGAIN);
        if (errno != EINTR)
            return failure(errno);
    }
}

bool wouldBlock(int errnum) {
    return errnum == EAGAIN || errnum == EWOULDBLOCK;
}

Status runDump(Bytes request, DumpExchange& dump, ReplySink& sink) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return failure(errno);
    const SocketCloser closer(fd);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK; // port id 0: the kernel assigns ours, and is the peer
    if (bind(fd, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return failure(errno);

    for (;;) {
        if (sendto(fd, request.data(), request.size(), 0,
                   reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (!wouldBlock(errno))
            return failure(errno);
        if (Status waited = waitFor(fd, POLLOUT); !waited.ok())
            return waited;
    }

    sockaddr_storage self{};
    socklen_t selfLength = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) < 0)
        return failure(errno);
    if (self.ss_family != AF_NETLINK || selfLength < sizeof(sockaddr_nl))
        return Status{makeError("Wrong socket type")};
    dump.ownPortId = reinterpret_cast<const sockaddr_nl*>(&self)->nl_pid;

    while (!dump.done) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = recvfrom(fd, receiveBuffer, sizeof receiveBuffer, 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (!wouldBlock(errno))
                return failure(errno);
            if (Status waited = waitFor(fd, POLLIN); !waited.ok())
                return waited;
            continue;
        }
        Sender sender;
        sender.isNetlink = from.ss_family == AF_NETLINK && fromLength >= sizeof(sockaddr_nl);
        if (sender.isNetlink)
            sender.portId = reinterpret_cast<const sockaddr_nl*>(&from)->nl_pid;
        Status processed = processDatagram(Bytes(receiveBuffer, static_cast<std::size_t>(received)),
                                           sender, dump, sink);
        if (!processed.ok())
            return processed;
    }
    return {};
}

DumpExchange startDump(std::uint16_t replyType) {
    DumpExchange dump;
    dump.seq = ++sequenceCounter;
    dump.replyType = replyType;
    return dump;
}

} // namespace

Result<std::vector<LinkRecord>> listLinks() {
    DumpExchange dump = startDump(kReplyNewLink);
    const auto request = linkDumpRequest(dump.seq);
    LinkSelection selection;
    if (Status status = runDump(request, dump, selection); !status.ok())
        return {{}, std::move(status.error)};
    if (selection.error)
        return {{}, std::move(selection.error)};
    if (dump.interrupted)
        return {std::move(selection.records), makeError(std::string(kInterruptedDump))};
    return {std::move(selection.records), {}};
}

namespace {

class NamespaceIdReply final : public ReplySink {
  public:
    Result<std::int32_t> id{kNamespaceIdNotAssigned, makeError("no reply")};

    void onReply(Bytes payload) override { id = decodeNamespaceId(payload); }
};

} // namespace

Result<std::int32_t> namespaceIdOf(int nsHandle) {
    DumpExchange exchange = startDump(kReplyNewNsid);
    const auto request = namespaceIdRequest(exchange.seq, nsHandle);
    NamespaceIdReply reply;
    if (Status status = runDump(request, exchange, reply); !status.ok())
        return {kNamespaceIdNotAssigned, std::move(status.error)};
    return reply.id;
}

Result<std::vector<AddressRecord>> listAddresses(const LinkRecord& link, std::uint8_t family) {
    DumpExchange dump = startDump(kReplyNewAddr);
    const auto request = addressDumpRequest(dump.seq, family);
    AddressSelection selection(static_cast<std::uint32_t>(link.index), family);
    if (Status status = runDump(request, dump, selection); !status.ok())
        return {{}, std::move(status.error)};
    if (selection.error)
        return {std::move(selection.records), std::move(selection.error)};
    if (dump.interrupted)
        return {std::move(selection.records), makeError(std::string(kInterruptedDump))};
    return {std::move(selection.records), {}};
}
