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
// attempt; an address dump that keeps being interrupted by changes to other
// links is settled by two attempts that agree on the link's own records.
inline constexpr int kDumpAttempts = 32;

// An allocation that fails during a call fails that call with "cannot
// allocate memory".
class RtnetlinkClient {
  public:
    explicit RtnetlinkClient(NetlinkTransport& transport) : transport_(transport) {}

    // All links in reply order. A dump still interrupted after the last
    // attempt, or a reply that fails to decode, gives its error alone.
    Result<std::vector<LinkRecord>> listLinks();

    // The addresses of one link and one family, in reply order. A dump still
    // interrupted after the last attempt gives its error, unless two attempts
    // in a row selected the same records: the link's addresses were then
    // stable, whatever changed elsewhere.
    Result<std::vector<AddressRecord>> listAddresses(const LinkRecord& link, std::uint8_t family);

    // The link with this index as the kernel has it now (RTM_GETLINK for one
    // index, not a dump).
    Result<LinkRecord> getLink(std::int32_t index);

    // The id (NETNSA_NSID) under which the current namespace knows the
    // namespace of the handle; kNamespaceIdNotAssigned when it has none.
    Result<std::int32_t> namespaceIdOf(int nsHandle);

    // The sequence number of the last request made.
    std::uint32_t lastSequence() const { return sequence_; }

  private:
    struct Attempt {
        Status status;
        bool interrupted = false;
        bool tooLarge = false; // a datagram did not fit; the buffer has grown
    };
    Attempt exchange(Bytes request, std::uint16_t replyType, ReplySink& sink);
    template <typename Sink, typename MakeRequest, typename Settled>
    Attempt repeatUntilWhole(std::uint16_t replyType, MakeRequest makeRequest, const Sink& fresh,
                             Sink& sink, Settled settled);

    NetlinkTransport& transport_;
    // Every request takes the next number, also one that fails before it is
    // sent: across namespaces and kinds of request.
    std::uint32_t sequence_ = 0;
    // One buffer for every read; it grows when a datagram does not fit, and
    // stays grown. Allocated at the first read.
    std::vector<std::uint8_t> buffer_;
};

// The process-wide client on the kernel's transport.
RtnetlinkClient& kernelClient();

} // namespace lslink::kernel
