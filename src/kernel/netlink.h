// The rtnetlink wire format of the program's requests: the link and address
// dumps, one link by index (also the barrier that ends an address dump), and
// the id of a namespace. Here are the request bytes, the checks made on every
// datagram read for a request (replies, and on a socket that joined an
// address group, the notifications read in between), and the decoding of
// replies into link and address records and namespace ids (decodeLink and
// decodeAddress take each attribute they use in one place). Everything here
// works on byte buffers and makes no system call, so crafted datagrams can
// exercise every check.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace lslink::kernel {

using Bytes = std::span<const std::uint8_t>;

// Sizes of the requests: the header, the family header, attributes. The
// request for one link is the link dump's request with an index and without
// the dump flag, so it has the same size.
inline constexpr std::size_t kLinkDumpRequestSize = 40;
inline constexpr std::size_t kAddressDumpRequestSize = 24;
inline constexpr std::size_t kNamespaceIdRequestSize = 28;
inline constexpr std::string_view kInterruptedDump = "results may be incomplete or inconsistent";
// What a dump still interrupted after its last attempt fails with.
inline Error interruptedDump() {
    return Error{EINTR, std::string(kInterruptedDump)};
}

struct LinkRecord {
    std::int32_t index = 0;
    bool up = false;
    std::string name = {};
    std::string hardwareAddress = {}; // raw bytes; empty when absent or all zero
    std::uint32_t mtu = 0;
    std::uint32_t parentIndex = 0;
    std::string kind = "device";
    // IFLA_LINK_NETNSID: present only when the link's peer lives in another
    // namespace, as the id under which this namespace knows that one.
    std::optional<std::int32_t> linkNetnsId = {};

    bool isVeth() const { return kind == "veth"; }
};

struct AddressRecord {
    std::uint8_t family = 0;
    std::uint32_t linkIndex = 0;
    bool hasAddress = false;
    std::size_t addressSize = 0;
    std::array<std::uint8_t, 16> address{}; // first min(addressSize, 16) bytes
    int maskBits = -1;                      // -1: the address has no mask

    bool operator==(const AddressRecord&) const = default;
};

// RTM_GETLINK and RTM_GETADDR dumps, RTM_GETLINK for one link, and
// RTM_GETNSID for the namespace that the descriptor is open on.
std::array<std::uint8_t, kLinkDumpRequestSize> linkDumpRequest(std::uint32_t seq);
std::array<std::uint8_t, kLinkDumpRequestSize> linkRequest(std::uint32_t seq, std::int32_t index);
std::array<std::uint8_t, kAddressDumpRequestSize> addressDumpRequest(std::uint32_t seq,
                                                                     std::uint8_t family);
std::array<std::uint8_t, kNamespaceIdRequestSize> namespaceIdRequest(std::uint32_t seq,
                                                                     std::int32_t nsFd);

// Where a datagram came from, as recvfrom(2) reported it.
struct Sender {
    bool isNetlink = false;
    std::uint32_t portId = 0;
};

// The replies to one request, as far as they have come: a dump's, or the
// single answer to a request for one link (the barrier among them) or for
// a namespace id. It holds what the replies are checked against and what
// they have shown so far.
struct ReplyExchange {
    std::uint32_t seq = 0;
    std::uint32_t ownPortId = 0;
    std::uint16_t replyType = 0;
    // The socket is in an address group: the kernel's notifications of
    // address changes (RTM_NEWADDR and RTM_DELADDR without NLM_F_MULTI, with
    // the sequence number and port id of whoever made the change) come in
    // between the replies, and so can datagrams of another port, sent to
    // the group by a process privileged to do so.
    bool subscribed = false;
    // Any answer ends the exchange, an error too: it is a barrier, whose
    // answer matters only by when it comes.
    bool barrier = false;
    bool interrupted = false; // NLM_F_DUMP_INTR was seen
    // A notification that the sink took as one about its records, or a
    // datagram of another port on a subscribed socket.
    bool touched = false;
    bool done = false; // the exchange ended without failing
};

// How a datagram ended: whether it carried the dump's NLMSG_DONE, and
// whether any of its messages carried the kernel's interrupted mark
// (NLM_F_DUMP_INTR), which the kernel sets on the first message of a pass
// that finds the namespace's generation of links and addresses changed
// since the pass before.
struct DatagramEnd {
    bool dumpDone = false;
    bool marked = false;
};

// Receives the payload of every reply of the expected type, in order. The
// bytes are only valid during the call. Each datagram's end is told too:
// the kernel fills one datagram of a dump per pass of its walk, and starts
// every pass but the first from a position it saved, so where a record lies
// against those ends tells how it was walked.
class ReplySink {
  public:
    virtual void onReply(Bytes payload) = 0;
    // After the last reply of a datagram that was processed without fault.
    virtual void onDatagramEnd(DatagramEnd /*end*/) {}
    // A notification on a subscribed exchange, its payload as it came:
    // whether it may be about the records the sink collects. Any may be,
    // unless the sink can tell.
    virtual bool onNotification(Bytes /*payload*/) { return true; }

  protected:
    ~ReplySink() = default;
};

// Checks one datagram, hands its replies to the sink, and tells the sink how
// the datagram ended. An error fails the whole exchange; otherwise
// exchange.done tells whether more datagrams follow: the replies end at
// NLMSG_DONE, an acknowledgement or a reply without NLM_F_MULTI (a single
// answer), and a barrier's at any answer, an error too. On a subscribed
// exchange, notifications go to the sink whatever their sequence number,
// and a datagram of another port is not looked into: it only marks the
// exchange touched, and the sink hears nothing of it. A failure's number
// tells what went wrong: EBADMSG a malformed datagram, ESRCH one that is not
// the kernel's, EPROTO a reply to another request, otherwise the kernel's
// own errno.
Status processDatagram(Bytes datagram, Sender sender, ReplyExchange& exchange, ReplySink& sink);

Result<LinkRecord> decodeLink(Bytes payload);
Result<AddressRecord> decodeAddress(Bytes payload);
// NETNSA_NSID of an RTM_NEWNSID reply; kNamespaceIdNotAssigned when the
// asking namespace has no id for the other one.
inline constexpr std::int32_t kNamespaceIdNotAssigned = -1;
Result<std::int32_t> decodeNamespaceId(Bytes payload);

// For a listing filtered on one link: whether a reply is of that family and
// link (false when it is too short to tell), and, for the replies it leaves
// out, only the checks of decodeAddress: it fails exactly where decoding
// would, with none of the work.
bool addressReplyMatches(Bytes payload, std::uint8_t family, std::uint32_t linkIndex);
bool addressWellFormed(Bytes payload);

// The multicast group (as a bind(2) mask) whose notifications tell every
// change of the family's address lists, made under the same lock as a
// request for one link is answered; 0 for a family without one. Only IPv4
// has it: IPv6 also changes addresses outside that lock (autoconfiguration).
std::uint32_t addressGroupOf(std::uint8_t family);

// Sinks that decode replies as they arrive, so that no reply is copied; the
// first failure stops the decoding and is kept.
class LinkCollector final : public ReplySink {
  public:
    std::vector<LinkRecord> records;
    std::optional<Error> error;

    void onReply(Bytes payload) override;
};

// Only the addresses of one link and family are kept.
class AddressSelection final : public ReplySink {
  public:
    AddressSelection(std::uint32_t linkIndex, std::uint8_t family)
        : linkIndex_(linkIndex), family_(family) {}

    std::vector<AddressRecord> records;
    std::optional<Error> error;

    void onReply(Bytes payload) override;
    void onDatagramEnd(DatagramEnd end) override;
    // About the link when it names the link's index, or is too short to
    // name any; the family is left aside, the group being the family's.
    bool onNotification(Bytes payload) override;

    // Whether this attempt vouches for the link's records: they are one
    // unbroken run, and no pass that could have resumed inside or at either
    // end of the link's list found anything changed, nor any pass after it.
    // A pass resumes at a saved position, by position inside a link's list,
    // so a change to the list between passes shifts what the resumed pass
    // reads. The run is vouched for when
    //  - it begins in the dump's first datagram, after another reply in its
    //    datagram, or at the start of an unmarked datagram;
    //  - every datagram that it runs on into is unmarked;
    //  - it ends before another reply in its datagram, or the next datagram
    //    is unmarked and begins with another reply or the dump's end;
    //  - no datagram after one of those is marked.
    // A run inside one datagram needs no mark at all: one pass walked the
    // whole list, and a walk of one list meets every address that stayed
    // on it exactly once. Otherwise the attempt is trusted, from the link
    // on, as an uninterrupted dump is trusted. A link without records is
    // never vouched for: a resumed dump can pass over a whole link.
    bool vouchesForLink() const { return run_ == Run::closed; }

  private:
    enum class Run : std::uint8_t {
        none,   // no record of the link yet
        open,   // the records so far are one run, not yet ended
        closed, // the run ended where nothing can have been left out
        broken, // the records cannot be vouched for
    };

    std::uint32_t linkIndex_;
    std::uint8_t family_;
    Run run_ = Run::none;
    bool firstDatagram_ = true;
    bool repliesInDatagram_ = false;
    // The current datagram holds the start of the run, or comes after a
    // boundary inside or at the end of it or after such a datagram: it must
    // be unmarked.
    bool mustBeUnmarked_ = false;
};

// "52:54:00:12:34:56"; empty for an empty address.
std::string hardwareAddressText(std::string_view bytes);
// "192.168.1.10/24", or "<nil>" without an address or mask.
std::string addressText(const AddressRecord& record);

} // namespace lslink::kernel
