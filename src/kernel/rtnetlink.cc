#include "rtnetlink.h"

#include <cerrno>
#include <linux/rtnetlink.h>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "errors.h"

namespace lslink::kernel {

namespace {

constexpr std::size_t kFirstBufferSize = 65'536;

Failure failure(int errnum) {
    return Failure{systemError(errnum)};
}

// An allocation that fails costs the listing, not the process.
Status ensureSize(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (buffer.size() >= size)
        return {};
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return failure(ENOMEM);
    } catch (const std::length_error&) {
        return failure(ENOMEM);
    }
    return {};
}

class NamespaceIdReply final : public ReplySink {
  public:
    Result<std::int32_t> id = Failure{makeError("no reply")};

    void onReply(Bytes payload) override { id = decodeNamespaceId(payload); }
};

} // namespace

// One exchange on a fresh socket. A datagram larger than the buffer cannot
// be read again once it was read short: the buffer is grown to fit it, and
// the caller makes the exchange again.
RtnetlinkClient::Attempt RtnetlinkClient::exchange(Bytes request, std::uint16_t replyType,
                                                   ReplySink& sink) {
    Attempt attempt;
    DumpExchange dump;
    dump.replyType = replyType;
    dump.seq = sequence_;
    if (attempt.status = ensureSize(buffer_, kFirstBufferSize); !attempt.status.ok())
        return attempt;

    Result<std::unique_ptr<NetlinkSocket>> opened = transport_.open();
    if (!opened.ok()) {
        attempt.status = Failure{*opened.error};
        return attempt;
    }
    NetlinkSocket& socket = *opened.value();
    if (attempt.status = socket.send(request); !attempt.status.ok())
        return attempt;
    Result<std::uint32_t> portId = socket.portId();
    if (!portId.ok()) {
        attempt.status = Failure{*portId.error};
        return attempt;
    }
    dump.ownPortId = portId.value();

    while (!dump.done) {
        Result<Received> received = socket.receive(buffer_);
        if (!received.ok()) {
            attempt.status = Failure{*received.error};
            return attempt;
        }
        const Received datagram = received.value();
        if (datagram.length > buffer_.size()) {
            attempt.status = ensureSize(buffer_, datagram.length);
            attempt.tooLarge = attempt.status.ok();
            return attempt;
        }
        attempt.status =
            processDatagram(Bytes(buffer_.data(), datagram.length), datagram.sender, dump, sink);
        attempt.interrupted = dump.interrupted;
        if (!attempt.status.ok())
            return attempt;
    }
    return attempt;
}

// Makes the exchange until it comes back whole: a dump that the kernel marks
// interrupted, or one with a datagram that did not fit, is made again with a
// new sequence number on a fresh socket and a fresh sink, at most
// kDumpAttempts times in all, unless `settled` accepts an interrupted attempt
// given the one before it. The last attempt's sink is left in place.
template <typename Sink, typename MakeRequest, typename Settled>
RtnetlinkClient::Attempt
RtnetlinkClient::repeatUntilWhole(std::uint16_t replyType, MakeRequest makeRequest,
                                  const Sink& fresh, Sink& sink, Settled settled) {
    std::optional<Sink> previous; // the attempt before, when it was interrupted but whole
    for (int attempt = 1;; ++attempt) {
        ++sequence_;
        const auto request = makeRequest(sequence_);
        sink = fresh;
        Attempt outcome = exchange(request, replyType, sink);
        if (!outcome.status.ok())
            return outcome;
        if (outcome.interrupted && !outcome.tooLarge && previous && settled(*previous, sink)) {
            outcome.interrupted = false;
            return outcome;
        }
        if ((!outcome.interrupted && !outcome.tooLarge) || attempt == kDumpAttempts) {
            if (outcome.tooLarge)
                outcome.status = failure(EMSGSIZE);
            return outcome;
        }
        // The sink is made fresh at the next attempt: its records can move.
        if (outcome.interrupted && !outcome.tooLarge)
            previous = std::move(sink);
        else
            previous.reset();
    }
}

namespace {

constexpr auto neverSettled = [](const auto&, const auto&) { return false; };

// What a listing gives once its attempts are over: the exchange's failure,
// else the first reply that failed to decode, else the records, which a
// dump still interrupted after the last attempt does not give.
template <typename Records>
Result<Records> listed(const Status& status, const std::optional<Error>& decodeError,
                       bool interrupted, Records& records) {
    if (!status.ok())
        return Failure{*status.error};
    if (decodeError)
        return Failure{*decodeError};
    if (interrupted)
        return Failure{makeError(std::string(kInterruptedDump))};
    return std::move(records);
}

} // namespace

// Each call is a function-try-block: an allocation that fails anywhere in
// its exchanges (a socket, a record, a name, an error's text) fails the call
// with ENOMEM, and the client stays usable for the next one. Only the text
// of that failure still needs memory; without it the exception goes on.
Result<std::vector<LinkRecord>> RtnetlinkClient::listLinks() try {
    LinkCollector selection;
    const Attempt outcome =
        repeatUntilWhole(RTM_NEWLINK, linkDumpRequest, LinkCollector(), selection, neverSettled);
    return listed(outcome.status, selection.error, outcome.interrupted, selection.records);
} catch (const std::bad_alloc&) {
    return failure(ENOMEM);
}

Result<std::vector<AddressRecord>> RtnetlinkClient::listAddresses(const LinkRecord& link,
                                                                  std::uint8_t family) try {
    const auto linkIndex = static_cast<std::uint32_t>(link.index);
    const AddressSelection fresh(linkIndex, family);
    AddressSelection selection = fresh;
    const Attempt outcome = repeatUntilWhole(
        RTM_NEWADDR, [family](std::uint32_t seq) { return addressDumpRequest(seq, family); }, fresh,
        selection,
        [](const AddressSelection& previous, const AddressSelection& current) {
            return !previous.error && !current.error && previous.records == current.records;
        });
    return listed(outcome.status, selection.error, outcome.interrupted, selection.records);
} catch (const std::bad_alloc&) {
    return failure(ENOMEM);
}

Result<LinkRecord> RtnetlinkClient::getLink(std::int32_t index) try {
    LinkCollector selection;
    const Attempt outcome = repeatUntilWhole(
        RTM_NEWLINK, [index](std::uint32_t seq) { return linkRequest(seq, index); },
        LinkCollector(), selection, neverSettled);
    Result<std::vector<LinkRecord>> links =
        listed(outcome.status, selection.error, false, selection.records);
    if (!links.ok())
        return Failure{*links.error};
    if (links.value().size() != 1 || links.value().front().index != index)
        return Failure{systemError(ENODEV)};
    return std::move(links.value().front());
} catch (const std::bad_alloc&) {
    return failure(ENOMEM);
}

Result<std::int32_t> RtnetlinkClient::namespaceIdOf(int nsHandle) try {
    NamespaceIdReply reply;
    const Attempt outcome = repeatUntilWhole(
        RTM_NEWNSID, [nsHandle](std::uint32_t seq) { return namespaceIdRequest(seq, nsHandle); },
        NamespaceIdReply(), reply, neverSettled);
    if (!outcome.status.ok())
        return Failure{*outcome.status.error};
    return reply.id;
} catch (const std::bad_alloc&) {
    return failure(ENOMEM);
}

RtnetlinkClient& kernelClient() {
    static RtnetlinkClient client(kernelTransport());
    return client;
}

} // namespace lslink::kernel
