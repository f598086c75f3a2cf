#include "transport.h"

#include <cerrno>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "errors.h"
#include "fd.h"

namespace lslink::kernel {

namespace {

constexpr int kWaitMilliseconds = 60'000;

Failure failure(int errnum) {
    return Failure{systemError(errnum)};
}

bool wouldBlock(int errnum) {
    return errnum == EAGAIN || errnum == EWOULDBLOCK;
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

sockaddr_nl kernelAddress() {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK; // port id 0
    return kernel;
}

class KernelSocket final : public NetlinkSocket {
  public:
    explicit KernelSocket(UniqueFd fd) : fd_(std::move(fd)) {}

    Status send(Bytes request) override {
        const sockaddr_nl kernel = kernelAddress();
        for (;;) {
            if (sendto(fd_.get(), request.data(), request.size(), 0,
                       reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) >= 0)
                return {};
            if (errno == EINTR)
                continue;
            if (!wouldBlock(errno))
                return failure(errno);
            if (Status waited = waitFor(fd_.get(), POLLOUT); !waited.ok())
                return waited;
        }
    }

    Result<std::uint32_t> portId() override {
        sockaddr_storage self{};
        socklen_t length = sizeof self;
        if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&self), &length) < 0)
            return failure(errno);
        if (self.ss_family != AF_NETLINK || length < sizeof(sockaddr_nl))
            return Failure{Error{EAFNOSUPPORT, "Wrong socket type"}};
        return reinterpret_cast<const sockaddr_nl*>(&self)->nl_pid;
    }

    Result<Received> receive(std::span<std::uint8_t> buffer) override {
        for (;;) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // MSG_TRUNC: the datagram's whole length, also when it did not fit.
            const ssize_t received = recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                              reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received >= 0) {
                Received datagram;
                datagram.length = static_cast<std::size_t>(received);
                datagram.sender.isNetlink =
                    from.ss_family == AF_NETLINK && fromLength >= sizeof(sockaddr_nl);
                if (datagram.sender.isNetlink)
                    datagram.sender.portId = reinterpret_cast<const sockaddr_nl*>(&from)->nl_pid;
                return datagram;
            }
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) {
                Received overrun;
                overrun.overrun = true;
                return overrun;
            }
            if (!wouldBlock(errno))
                return failure(errno);
            if (Status waited = waitFor(fd_.get(), POLLIN); !waited.ok())
                return waited.failure();
        }
    }

  private:
    UniqueFd fd_;
};

} // namespace

Result<std::unique_ptr<NetlinkSocket>> KernelTransport::open(std::uint32_t groups) {
    UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.valid())
        return failure(errno);
    // Port id 0 in bind: the kernel assigns ours. The groups are joined
    // in the same call, which costs no setsockopt(2).
    sockaddr_nl self = kernelAddress();
    self.nl_groups = groups;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) < 0)
        return failure(errno);
    const sockaddr_nl kernel = kernelAddress();
    // Connected to the kernel, the socket takes datagrams from no other
    // port: inside an entered namespace, a container may know or guess
    // our port id and send us replies of its own.
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return failure(errno);
    // What came between bind and connect was sent before any request, so
    // it cannot be a reply, nor a notification of a change that the
    // request's dump can miss.
    // recvmsg(2), not recvfrom(2): traces tell the drain from the reads.
    for (;;) {
        std::uint8_t discard;
        iovec part{&discard, sizeof discard};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (recvmsg(fd.get(), &message, MSG_DONTWAIT | MSG_TRUNC) >= 0)
            continue;
        // ENOBUFS: the queue overflowed before connect; it is drained all the same.
        if (errno == EINTR || errno == ENOBUFS)
            continue;
        if (wouldBlock(errno))
            break;
        return failure(errno);
    }
    return std::unique_ptr<NetlinkSocket>(std::make_unique<KernelSocket>(std::move(fd)));
}

} // namespace lslink::kernel
