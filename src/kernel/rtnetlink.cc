#include "rtnetlink.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "errors.h"
#include "fd.h"

namespace {

constexpr int kWaitMilliseconds = 60'000;

// Process-wide, across namespaces: every request takes the next number, also
// one that fails before it is sent.
std::uint32_t sequenceCounter = 0;

// One buffer for every read of the run; the report is single-threaded. It
// grows when a datagram does not fit, and stays grown.
std::vector<std::uint8_t>& receiveBuffer() {
    static std::vector<std::uint8_t> buffer(65'536);
    return buffer;
}

Status failure(int errnum) {
    return Failure{systemError(errnum)};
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

// One exchange on a fresh socket. A datagram larger than the buffer cannot
// be read again once it was read short, so tooLarge is set, the buffer is
// grown to fit it, and the caller makes the exchange again.
Status runDump(Bytes request, DumpExchange& dump, ReplySink& sink, bool& tooLarge) {
    const UniqueFd socketFd(
        socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!socketFd.valid())
        return failure(errno);
    const int fd = socketFd.get();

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
        return Failure{makeError("Wrong socket type")};
    dump.ownPortId = reinterpret_cast<const sockaddr_nl*>(&self)->nl_pid;

    while (!dump.done) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        std::vector<std::uint8_t>& buffer = receiveBuffer();
        // MSG_TRUNC: the datagram's whole length, also when it did not fit.
        const ssize_t received = recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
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
        if (static_cast<std::size_t>(received) > buffer.size()) {
            buffer.resize(static_cast<std::size_t>(received));
            tooLarge = true;
            return {};
        }
        Sender sender;
        sender.isNetlink = from.ss_family == AF_NETLINK && fromLength >= sizeof(sockaddr_nl);
        if (sender.isNetlink)
            sender.portId = reinterpret_cast<const sockaddr_nl*>(&from)->nl_pid;
        Status processed = processDatagram(Bytes(buffer.data(), static_cast<std::size_t>(received)),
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

struct Repeated {
    Status status;
    bool interrupted = false;
};

// Makes the exchange until it comes back whole: a dump that the kernel marks
// interrupted, or one with a datagram that did not fit, is made again with
// a new sequence number on a fresh socket and a fresh sink, at most
// kDumpAttempts times in all. The last attempt's sink is left in place.
template <typename Sink, typename MakeRequest, typename MakeSink>
Repeated repeatUntilWhole(std::uint16_t replyType, MakeRequest makeRequest, MakeSink makeSink,
                          Sink& sink) {
    Repeated outcome;
    for (int attempt = 1;; ++attempt) {
        DumpExchange dump = startDump(replyType);
        const auto request = makeRequest(dump.seq);
        sink = makeSink();
        bool tooLarge = false;
        outcome.status = runDump(request, dump, sink, tooLarge);
        outcome.interrupted = dump.interrupted;
        if (!outcome.status.ok() || !repeatDump(dump, tooLarge, attempt)) {
            if (outcome.status.ok() && tooLarge)
                outcome.status = failure(EMSGSIZE);
            return outcome;
        }
    }
}

class NamespaceIdReply final : public ReplySink {
  public:
    Result<std::int32_t> id = Failure{makeError("no reply")};

    void onReply(Bytes payload) override { id = decodeNamespaceId(payload); }
};

} // namespace

Result<std::vector<LinkRecord>> listLinks() {
    LinkSelection selection;
    const Repeated outcome = repeatUntilWhole(
        RTM_NEWLINK, linkDumpRequest, [] { return LinkSelection(); }, selection);
    if (!outcome.status.ok())
        return Failure{*outcome.status.error};
    if (selection.error)
        return Failure{*selection.error};
    if (outcome.interrupted)
        return Failure{makeError(std::string(kInterruptedDump))};
    return std::move(selection.records);
}

Result<std::int32_t> namespaceIdOf(int nsHandle) {
    NamespaceIdReply reply;
    const Repeated outcome = repeatUntilWhole(
        RTM_NEWNSID, [nsHandle](std::uint32_t seq) { return namespaceIdRequest(seq, nsHandle); },
        [] { return NamespaceIdReply(); }, reply);
    if (!outcome.status.ok())
        return Failure{*outcome.status.error};
    return reply.id;
}

Result<std::vector<AddressRecord>> listAddresses(const LinkRecord& link, std::uint8_t family) {
    const auto linkIndex = static_cast<std::uint32_t>(link.index);
    AddressSelection selection(linkIndex, family);
    const Repeated outcome = repeatUntilWhole(
        RTM_NEWADDR, [family](std::uint32_t seq) { return addressDumpRequest(seq, family); },
        [&] { return AddressSelection(linkIndex, family); }, selection);
    if (!outcome.status.ok())
        return Failure{*outcome.status.error};
    if (selection.error)
        return Failure{*selection.error};
    if (outcome.interrupted)
        return Failure{makeError(std::string(kInterruptedDump))};
    return std::move(selection.records);
}
