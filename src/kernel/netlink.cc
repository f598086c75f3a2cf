#include "netlink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <vector>

#include "bytes.h"
#include "errors.h"

namespace lslink::kernel {

namespace {

// Sizes and offsets are those of the kernel's structures; the wire format
// is fixed, so they are checked here.
constexpr std::size_t kMessageHeaderSize = sizeof(nlmsghdr);
constexpr std::size_t kLinkHeaderSize = sizeof(ifinfomsg);
constexpr std::size_t kAddressHeaderSize = sizeof(ifaddrmsg);
constexpr std::size_t kAttributeHeaderSize = sizeof(rtattr);
constexpr std::size_t kGenericHeaderSize = NLMSG_ALIGN(sizeof(rtgenmsg));
static_assert(kMessageHeaderSize == 16 && kLinkHeaderSize == 16 && kAddressHeaderSize == 8 &&
              kAttributeHeaderSize == 4 && kGenericHeaderSize == 4);
static_assert(offsetof(nlmsghdr, nlmsg_type) == 4 && offsetof(nlmsghdr, nlmsg_flags) == 6 &&
              offsetof(nlmsghdr, nlmsg_seq) == 8 && offsetof(nlmsghdr, nlmsg_pid) == 12);
static_assert(offsetof(ifinfomsg, ifi_index) == 4 && offsetof(ifinfomsg, ifi_flags) == 8);
static_assert(offsetof(ifaddrmsg, ifa_prefixlen) == 1 && offsetof(ifaddrmsg, ifa_index) == 4);
static_assert(offsetof(rtattr, rta_type) == 2);

constexpr std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

void storeHeader(std::uint8_t* at, std::size_t length, std::uint16_t type, std::uint32_t seq,
                 std::uint16_t flags = NLM_F_REQUEST | NLM_F_DUMP) {
    store<std::uint32_t>(at + offsetof(nlmsghdr, nlmsg_len), static_cast<std::uint32_t>(length));
    store<std::uint16_t>(at + offsetof(nlmsghdr, nlmsg_type), type);
    store<std::uint16_t>(at + offsetof(nlmsghdr, nlmsg_flags), flags);
    store<std::uint32_t>(at + offsetof(nlmsghdr, nlmsg_seq), seq);
    store<std::uint32_t>(at + offsetof(nlmsghdr, nlmsg_pid), 0);
}

// An attribute holding one integer of type T, at the given offset of a
// request; the request's size leaves room for RTA_LENGTH(sizeof(T)) bytes.
template <typename T> void storeAttribute(std::uint8_t* at, std::uint16_t type, T value) {
    store<std::uint16_t>(at + offsetof(rtattr, rta_len), RTA_LENGTH(sizeof value));
    store<std::uint16_t>(at + offsetof(rtattr, rta_type), type);
    store<T>(at + kAttributeHeaderSize, value);
}

// A malformed message or attribute. The text is the one such errors have
// always printed, which scripts may match on; the number tells them apart
// from the kernel's own EINVAL.
Error malformed() {
    return Error{EBADMSG, errorText(EINVAL)};
}

// The largest errno the kernel sends (MAX_ERRNO); any other code in an
// NLMSG_ERROR or NLMSG_DONE is malformed.
constexpr std::int64_t kLargestErrno = 4095;

struct Attribute {
    std::uint16_t type;
    Bytes value;
};

// Walks the attributes of a reply, each on a 4-byte boundary, and tells
// whether they are well formed: every length fits, and the visitor found
// every value it reads well formed. Malformed input has one error,
// malformed(), so nothing more than a flag is passed around. Fewer than four
// bytes left at the end are padding and ignored.
template <typename Visit> bool forEachAttribute(Bytes bytes, Visit&& visit) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left >= kAttributeHeaderSize) {
        const std::size_t length = load<std::uint16_t>(at + offsetof(rtattr, rta_len));
        // Below the header or past the end, in one unsigned comparison: a
        // length below the header wraps around. This walk runs over every
        // reply of every other link in an address listing.
        if (length - kAttributeHeaderSize > left - kAttributeHeaderSize)
            return false;
        if (!visit(Attribute{load<std::uint16_t>(at + offsetof(rtattr, rta_type)),
                             Bytes(at + kAttributeHeaderSize, length - kAttributeHeaderSize)}))
            return false;
        // The last attribute's padding may be missing from the reply.
        const std::size_t step = align4(length);
        if (step >= left)
            break;
        at += step;
        left -= step;
    }
    return true;
}

// A fixed-size integer attribute, stored into its field.
template <typename T, typename Field> bool loadInto(Bytes value, Field& field) {
    if (value.size() < sizeof(T))
        return false;
    field = load<T>(value.data());
    return true;
}

// A name attribute: its bytes without the terminating NUL.
bool loadText(Bytes value, std::string& field) {
    if (value.empty())
        return false;
    field.assign(reinterpret_cast<const char*>(value.data()), value.size() - 1);
    return true;
}

// One pass that judges each message with the checks in the order they must
// run and the exchange's fields read once; split up, the parts would hand
// that state back and forth.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
Status processMessages(Bytes bytes, Sender sender, ReplyExchange& exchange, ReplySink& sink) {
    // Split first, so that a malformed datagram is reported as such whoever
    // sent it.
    std::size_t offset = 0;
    std::size_t count = 0;
    while (bytes.size() - offset >= kMessageHeaderSize) {
        const std::size_t length = load<std::uint32_t>(bytes.data() + offset);
        if (length < kMessageHeaderSize || align4(length) > bytes.size() - offset)
            return Failure{malformed()};
        offset += align4(length);
        ++count;
    }
    if (sender.portId != 0)
        return Failure{
            Error{ESRCH, "Wrong sender portid " + std::to_string(sender.portId) + ", expected 0"}};

    // Read once: the sink's calls are virtual, so for all the compiler knows
    // they could write to the exchange, and its fields would be loaded again
    // after every reply.
    const std::uint32_t expectedSeq = exchange.seq;
    const std::uint32_t ownPortId = exchange.ownPortId;
    const std::uint16_t replyType = exchange.replyType;
    DatagramEnd end;
    offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* header = bytes.data() + offset;
        const std::size_t length = load<std::uint32_t>(header);
        offset += align4(length);
        const auto type = load<std::uint16_t>(header + offsetof(nlmsghdr, nlmsg_type));
        const auto flags = load<std::uint16_t>(header + offsetof(nlmsghdr, nlmsg_flags));
        const auto seq = load<std::uint32_t>(header + offsetof(nlmsghdr, nlmsg_seq));
        const auto portId = load<std::uint32_t>(header + offsetof(nlmsghdr, nlmsg_pid));
        const Bytes payload(header + kMessageHeaderSize, length - kMessageHeaderSize);

        // A change that someone else made: its sequence number and port id
        // are theirs. Dump replies always carry NLM_F_MULTI.
        if (exchange.subscribed && !(flags & NLM_F_MULTI) &&
            (type == RTM_NEWADDR || type == RTM_DELADDR)) {
            if (sink.onNotification(payload))
                exchange.touched = true;
            continue;
        }
        if (seq != expectedSeq)
            return Failure{Error{EPROTO, "Wrong Seq nr " + std::to_string(seq) + ", expected " +
                                             std::to_string(expectedSeq)}};
        if (portId != ownPortId)
            continue;
        if (flags & NLM_F_DUMP_INTR) {
            exchange.interrupted = true;
            end.marked = true;
        }
        if (type == NLMSG_DONE || type == NLMSG_ERROR) {
            if (type == NLMSG_DONE && payload.empty()) {
                exchange.done = true;
                end.dumpDone = true;
                sink.onDatagramEnd(end);
                return {};
            }
            if (payload.size() < 4)
                return Failure{malformed()};
            const std::int64_t code = load<std::int32_t>(payload.data());
            if (code == 0 || exchange.barrier) {
                exchange.done = true;
                end.dumpDone = type == NLMSG_DONE;
                sink.onDatagramEnd(end);
                return {};
            }
            const std::int64_t errnum = -code;
            if (errnum < 1 || errnum > kLargestErrno)
                return Failure{Error{EBADMSG, errorText(static_cast<int>(errnum))}};
            return Failure{systemError(static_cast<int>(errnum))};
        }
        if (type != replyType)
            continue;
        sink.onReply(payload);
        if (!(flags & NLM_F_MULTI)) {
            exchange.done = true;
            sink.onDatagramEnd(end);
            return {};
        }
    }
    sink.onDatagramEnd(end);
    return {};
}

} // namespace

static_assert(kLinkDumpRequestSize == kMessageHeaderSize + kLinkHeaderSize + RTA_LENGTH(4));
static_assert(kAddressDumpRequestSize == kMessageHeaderSize + kAddressHeaderSize);
static_assert(kNamespaceIdRequestSize == kMessageHeaderSize + kGenericHeaderSize + RTA_LENGTH(4));

std::array<std::uint8_t, kLinkDumpRequestSize> linkDumpRequest(std::uint32_t seq) {
    std::array<std::uint8_t, kLinkDumpRequestSize> request{};
    storeHeader(request.data(), request.size(), RTM_GETLINK, seq);
    // ifinfomsg stays zero: family AF_UNSPEC, every link.
    storeAttribute<std::uint32_t>(request.data() + kMessageHeaderSize + kLinkHeaderSize,
                                  IFLA_EXT_MASK, RTEXT_FILTER_VF);
    return request;
}

std::array<std::uint8_t, kLinkDumpRequestSize> linkRequest(std::uint32_t seq, std::int32_t index) {
    std::array<std::uint8_t, kLinkDumpRequestSize> request{};
    // One answer, not a dump.
    storeHeader(request.data(), request.size(), RTM_GETLINK, seq, NLM_F_REQUEST);
    store<std::int32_t>(request.data() + kMessageHeaderSize + offsetof(ifinfomsg, ifi_index),
                        index);
    storeAttribute<std::uint32_t>(request.data() + kMessageHeaderSize + kLinkHeaderSize,
                                  IFLA_EXT_MASK, RTEXT_FILTER_VF);
    return request;
}

std::array<std::uint8_t, kAddressDumpRequestSize> addressDumpRequest(std::uint32_t seq,
                                                                     std::uint8_t family) {
    std::array<std::uint8_t, kAddressDumpRequestSize> request{};
    storeHeader(request.data(), request.size(), RTM_GETADDR, seq);
    request[kMessageHeaderSize + offsetof(ifaddrmsg, ifa_family)] = family;
    return request;
}

std::array<std::uint8_t, kNamespaceIdRequestSize> namespaceIdRequest(std::uint32_t seq,
                                                                     std::int32_t nsFd) {
    std::array<std::uint8_t, kNamespaceIdRequestSize> request{};
    // A single answer, not a dump; rtgenmsg stays zero (AF_UNSPEC).
    storeHeader(request.data(), request.size(), RTM_GETNSID, seq, NLM_F_REQUEST);
    storeAttribute<std::int32_t>(request.data() + kMessageHeaderSize + kGenericHeaderSize,
                                 NETNSA_FD, nsFd);
    return request;
}

Status processDatagram(Bytes datagram, Sender sender, ReplyExchange& exchange, ReplySink& sink) {
    if (!sender.isNetlink)
        return Failure{Error{ESRCH, "Error converting to netlink sockaddr"}};
    // Only a multicast can reach a connected socket from another port. What
    // it says is not believed, and cannot make the exchange fail: at most
    // the attempt is made again.
    if (exchange.subscribed && sender.portId != 0) {
        exchange.touched = true;
        return {};
    }
    if (datagram.size() < kMessageHeaderSize)
        return Failure{Error{EBADMSG, "Got short response from netlink"}};
    // The byte count is rounded up to a multiple of four; the kernel always
    // sends whole words, so the zero-padded copy is only for odd input.
    if (datagram.size() % 4 != 0) {
        std::vector<std::uint8_t> padded(align4(datagram.size()), 0);
        std::memcpy(padded.data(), datagram.data(), datagram.size());
        return processMessages(padded, sender, exchange, sink);
    }
    return processMessages(datagram, sender, exchange, sink);
}

Result<LinkRecord> decodeLink(Bytes payload) {
    if (payload.size() < kLinkHeaderSize)
        return Failure{malformed()};
    LinkRecord link;
    link.index = load<std::int32_t>(payload.data() + offsetof(ifinfomsg, ifi_index));
    link.up = (load<std::uint32_t>(payload.data() + offsetof(ifinfomsg, ifi_flags)) & IFF_UP) != 0;

    const bool wellFormed =
        forEachAttribute(payload.subspan(kLinkHeaderSize), [&](const Attribute& a) {
            switch (a.type) {
            case IFLA_IFNAME:
                return loadText(a.value, link.name);
            case IFLA_ADDRESS:
                link.hardwareAddress.clear();
                for (std::uint8_t byte : a.value)
                    if (byte != 0) {
                        link.hardwareAddress.assign(reinterpret_cast<const char*>(a.value.data()),
                                                    a.value.size());
                        break;
                    }
                return true;
            case IFLA_MTU:
                return loadInto<std::uint32_t>(a.value, link.mtu);
            case IFLA_LINK:
                return loadInto<std::uint32_t>(a.value, link.parentIndex);
            case IFLA_LINK_NETNSID:
                return loadInto<std::int32_t>(a.value, link.linkNetnsId);
            case IFLA_LINKINFO:
                return forEachAttribute(a.value, [&](const Attribute& info) {
                    return info.type != IFLA_INFO_KIND || loadText(info.value, link.kind);
                });
            default:
                return true;
            }
        });
    if (!wellFormed)
        return Failure{malformed()};
    return link;
}

Result<AddressRecord> decodeAddress(Bytes payload) {
    if (payload.size() < kAddressHeaderSize)
        return Failure{malformed()};
    AddressRecord record;
    record.family = payload[offsetof(ifaddrmsg, ifa_family)];
    const std::uint8_t prefixLength = payload[offsetof(ifaddrmsg, ifa_prefixlen)];
    record.linkIndex = load<std::uint32_t>(payload.data() + offsetof(ifaddrmsg, ifa_index));

    Bytes address, local;
    bool hasAddress = false, hasLocal = false;
    const bool wellFormed =
        forEachAttribute(payload.subspan(kAddressHeaderSize), [&](const Attribute& a) {
            if (a.type == IFA_ADDRESS) {
                address = a.value;
                hasAddress = true;
            } else if (a.type == IFA_LOCAL) {
                local = a.value;
                hasLocal = true;
            }
            return true;
        });
    if (!wellFormed)
        return Failure{malformed()};

    // A point-to-point address carries the own address in IFA_LOCAL and the
    // peer's in IFA_ADDRESS; the own one is shown, as a host address.
    Bytes chosen;
    bool useAddress = false;
    if (!hasLocal) {
        useAddress = hasAddress;
        if (!hasAddress)
            return record;
    } else {
        useAddress = record.family == AF_INET && hasAddress &&
                     std::equal(address.begin(), address.end(), local.begin(), local.end());
    }
    chosen = useAddress ? address : local;
    record.hasAddress = true;
    record.addressSize = chosen.size();
    std::memcpy(record.address.data(), chosen.data(), std::min<std::size_t>(chosen.size(), 16));
    if (chosen.size() == 4 || chosen.size() == 16) {
        const int bits = static_cast<int>(chosen.size() * 8);
        if (!useAddress)
            record.maskBits = bits;
        else if (prefixLength <= bits)
            record.maskBits = prefixLength;
    }
    return record;
}

Result<std::int32_t> decodeNamespaceId(Bytes payload) {
    if (payload.size() < kGenericHeaderSize)
        return Failure{malformed()};
    std::optional<std::int32_t> id;
    const bool wellFormed =
        forEachAttribute(payload.subspan(kGenericHeaderSize), [&](const Attribute& a) {
            return a.type != NETNSA_NSID || loadInto<std::int32_t>(a.value, id);
        });
    if (!wellFormed || !id)
        return Failure{malformed()};
    return *id;
}

bool addressReplyMatches(Bytes payload, std::uint8_t family, std::uint32_t linkIndex) {
    return payload.size() >= kAddressHeaderSize &&
           payload[offsetof(ifaddrmsg, ifa_family)] == family &&
           load<std::uint32_t>(payload.data() + offsetof(ifaddrmsg, ifa_index)) == linkIndex;
}

// A bool, not a Status: it runs for nearly every reply of every address
// dump, and an empty Status costs a tenth of the report's instructions there.
bool addressWellFormed(Bytes payload) {
    return payload.size() >= kAddressHeaderSize &&
           forEachAttribute(payload.subspan(kAddressHeaderSize),
                            [](const Attribute&) { return true; });
}

std::uint32_t addressGroupOf(std::uint8_t family) {
    return family == AF_INET ? RTMGRP_IPV4_IFADDR : 0;
}

void LinkCollector::onReply(Bytes payload) {
    if (error)
        return;
    Result<LinkRecord> link = decodeLink(payload);
    if (!link.ok())
        error = link.error();
    else
        records.push_back(std::move(link.value()));
}

// Every link gets a dump of the whole namespace, so nearly all replies belong
// to other links: those are only checked, not decoded.
void AddressSelection::onReply(Bytes payload) {
    if (error)
        return;
    const bool before = repliesInDatagram_;
    repliesInDatagram_ = true;
    if (!addressReplyMatches(payload, family_, linkIndex_)) {
        if (!addressWellFormed(payload))
            error = malformed();
        else if (run_ == Run::open)
            run_ = Run::closed;
        return;
    }
    Result<AddressRecord> address = decodeAddress(payload);
    if (!address.ok()) {
        error = address.error();
        return;
    }
    records.push_back(address.value());
    if (run_ == Run::none) {
        run_ = Run::open;
        // At a later datagram's start, the pass may have resumed at a
        // position inside the link's list.
        if (!before && !firstDatagram_)
            mustBeUnmarked_ = true;
    } else if (run_ == Run::closed) {
        run_ = Run::broken;
    }
}

bool AddressSelection::onNotification(Bytes payload) {
    return payload.size() < kAddressHeaderSize ||
           load<std::uint32_t>(payload.data() + offsetof(ifaddrmsg, ifa_index)) == linkIndex_;
}

void AddressSelection::onDatagramEnd(DatagramEnd end) {
    if (mustBeUnmarked_ && end.marked)
        run_ = Run::broken;
    if (run_ == Run::open && end.dumpDone)
        run_ = Run::closed;
    // A run still open goes on, or ends, in the next pass, which resumes
    // inside or at the end of the link's list. Once a pass at the link
    // counts, so does every later one: the kernel can count a change in the
    // generation after it has changed the list, and mark a later pass than
    // the one that read the changed list.
    mustBeUnmarked_ = mustBeUnmarked_ || run_ == Run::open;
    firstDatagram_ = false;
    repliesInDatagram_ = false;
}

std::string hardwareAddressText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    if (bytes.empty())
        return text;
    text.reserve(bytes.size() * 3 - 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            text += ':';
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xf];
    }
    return text;
}

std::string addressText(const AddressRecord& record) {
    if (!record.hasAddress || record.maskBits < 0)
        return "<nil>";
    char text[INET6_ADDRSTRLEN + 8];
    const int family = record.addressSize == 4 ? AF_INET : AF_INET6;
    if (inet_ntop(family, record.address.data(), text, sizeof text) == nullptr)
        return "<nil>";
    return std::string(text) + "/" + std::to_string(record.maskBits);
}

} // namespace lslink::kernel
