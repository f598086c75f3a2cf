// The system calls of the rtnetlink client, behind an interface: a transport
// opens sockets, a socket sends requests and reads datagrams. The kernel's
// transport is the only code that touches rtnetlink sockets; tests script
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "netlink.h"
#include "result.h"

namespace lslink::kernel {

// One datagram as recvfrom(2) reported it: its whole length, also when it
// was longer than the buffer and only the buffer's worth was read. Or, in
// its place, that the read failed with ENOBUFS: the kernel dropped a
// datagram for the socket (a notification that found it full), or could
// not go on with the dump.
struct Received {
    std::size_t length = 0;
    Sender sender;
    bool overrun = false;
};

class NetlinkSocket {
  public:
    virtual ~NetlinkSocket() = default;
    // Sends the request to the kernel, waiting at most a minute for room.
    virtual Status send(Bytes request) = 0;
    // The port id that the kernel assigned to this socket.
    virtual Result<std::uint32_t> portId() = 0;
    // Reads the next datagram into the buffer, waiting at most a minute.
    virtual Result<Received> receive(std::span<std::uint8_t> buffer) = 0;
};

class NetlinkTransport {
  public:
    // A NETLINK_ROUTE socket of the calling thread's current namespace,
    // bound, in the multicast groups of the mask (none for 0), connected to
    // the kernel, with nothing queued on it.
    virtual Result<std::unique_ptr<NetlinkSocket>> open(std::uint32_t groups) = 0;

  protected:
    ~NetlinkTransport() = default;
};

// Sockets of the running kernel.
class KernelTransport final : public NetlinkTransport {
  public:
    Result<std::unique_ptr<NetlinkSocket>> open(std::uint32_t groups) override;
};

} // namespace lslink::kernel
