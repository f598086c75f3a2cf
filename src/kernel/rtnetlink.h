// The rtnetlink client: link and address listings of the calling thread's
// current network namespace, one link by index, and the id under which that
// namespace knows another one. Each call makes its exchange on a socket of
// its own that the transport opens inside the call, so a call made after a
// namespace switch asks the entered namespace. The client owns what lives
// across calls: the sequence counter and the receive buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "netlink.h"
#include "result.h"
#include "transport.h"

namespace lslink::kernel {

// How many times a dump is made in all before an interruption, or a
// datagram too large for the read buffer, is given up on. A link dump under
// steady link churn, or a remote listing, can be interrupted at every
// attempt; an address dump that keeps being interrupted can be settled by
// two attempts (see listAddresses).
inline constexpr int kDumpAttempts = 32;

// An allocation that fails during a call fails that call with "cannot
// allocate memory".
class RtnetlinkClient {
  public:
    explicit RtnetlinkClient(NetlinkTransport& transport) : transport_(transport) {}

    // All links in reply order. A dump still interrupted after the last
    // attempt, or a reply that fails to decode, gives its error alone.
    Result<std::vector<LinkRecord>> listLinks();

    // The addresses of one link and one family, in reply order. An IPv4
    // dump is made on a socket in the family's address group, and followed
    // by a barrier: a request for the link itself, which the kernel answers
    // only under the lock that every change of an IPv4 address list holds
    // from the change until its notification is sent. So once the barrier's
    // answer is read, every notification of a change that could have
    // reached the dump has been read before it. An attempt during which one
    // came for the link, or the kernel dropped one (ENOBUFS), or a datagram
    // of another port came, is touched: it is made again, as an interrupted
    // one, and settles nothing. The kernel's interrupted mark alone misses
    // such a change at times: it compares a generation that the writer
    // counts only after the notification.
    // A dump still interrupted after the last attempt gives its error,
    // unless two untouched attempts in a row selected the same records and
    // each vouches for them (AddressSelection::vouchesForLink): the link's
    // records lay inside one datagram, or no pass from the first that could
    // have resumed inside or at the link's list on carried the kernel's
    // interrupted mark. Agreement alone proves nothing: a pass resumes at a
    // position inside the link's list, so a change at the list's head
    // shifts every attempt alike.
    Result<std::vector<AddressRecord>> listAddresses(std::int32_t linkIndex, std::uint8_t family);

    // The link with this index as the kernel has it now (RTM_GETLINK for one
    // index, not a dump).
    Result<LinkRecord> getLink(std::int32_t index);

    // The id (NETNSA_NSID) under which the current namespace knows the
    // namespace of the handle; kNamespaceIdNotAssigned when it has none.
    Result<std::int32_t> namespaceIdOf(int nsHandle);

  private:
    struct Attempt {
        Status status;
        bool interrupted = false;
        bool tooLarge = false; // a datagram did not fit; the buffer has grown
        bool touched = false;  // see listAddresses
    };
    // What an address exchange watches besides its replies: the groups its
    // socket joins, and the link that its barrier asks for.
    struct Watch {
        std::uint32_t groups = 0;
        std::int32_t linkIndex = 0;
    };
    Attempt exchange(Bytes request, std::uint16_t replyType, ReplySink& sink, const Watch* watch);
    // Reads until the exchange is done; false when the attempt ends early.
    bool readUntilDone(NetlinkSocket& socket, ReplyExchange& replies, ReplySink& sink,
                       Attempt& attempt);
    template <typename Sink, typename MakeRequest, typename Settled>
    Attempt repeatUntilWhole(std::uint16_t replyType, MakeRequest makeRequest, const Sink& fresh,
                             Sink& sink, Settled settled, const Watch* watch = nullptr);

    NetlinkTransport& transport_;
    // Every request takes the next number, also one that fails before it is
    // sent: across namespaces and kinds of request.
    std::uint32_t sequence_ = 0;
    // One buffer for every read; it grows when a datagram does not fit, and
    // stays grown. Allocated at the first read.
    std::vector<std::uint8_t> buffer_;
};

} // namespace lslink::kernel
