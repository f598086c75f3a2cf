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
    // An acknowledgement alone carries no id.
    Result<std::int32_t> id = Failure{Error{ENOMSG, "no reply"}};

    void onReply(Bytes payload) override { id = decodeNamespaceId(payload); }
};

// The barrier's answer itself is not needed; the notifications read on the
// way to it are the dump's.
class BarrierReply final : public ReplySink {
  public:
    explicit BarrierReply(ReplySink& dump) : dump_(dump) {}

    void onReply(Bytes /*payload*/) override {}
    bool onNotification(Bytes payload) override { return dump_.onNotification(payload); }

  private:
    ReplySink& dump_;
};

} // namespace

bool RtnetlinkClient::readUntilDone(NetlinkSocket& socket, ReplyExchange& replies, ReplySink& sink,
                                    Attempt& attempt) {
    while (!replies.done) {
        Result<Received> received = socket.receive(buffer_);
        if (!received.ok()) {
            attempt.status = received.status();
            return false;
        }
        const Received datagram = received.value();
        if (datagram.overrun) {
            // On a subscribed socket, a notification may be the one lost.
            if (replies.subscribed)
                attempt.touched = true;
            else
                attempt.status = failure(ENOBUFS);
            return false;
        }
        if (datagram.length > buffer_.size()) {
            attempt.status = ensureSize(buffer_, datagram.length);
            attempt.tooLarge = attempt.status.ok();
            return false;
        }
        attempt.status =
            processDatagram(Bytes(buffer_.data(), datagram.length), datagram.sender, replies, sink);
        attempt.touched = attempt.touched || replies.touched;
        if (!attempt.status.ok())
            return false;
    }
    return true;
}

// One exchange on a fresh socket. A datagram larger than the buffer cannot
// be read again once it was read short: the buffer is grown to fit it, and
// the caller makes the exchange again. A watched exchange that is not
// touched by the dump's end makes its barrier on the same socket, with the
// next sequence number.
RtnetlinkClient::Attempt RtnetlinkClient::exchange(Bytes request, std::uint16_t replyType,
                                                   ReplySink& sink, const Watch* watch) {
    Attempt attempt;
    ReplyExchange replies;
    replies.replyType = replyType;
    replies.seq = sequence_;
    replies.subscribed = watch != nullptr;
    if (attempt.status = ensureSize(buffer_, kFirstBufferSize); !attempt.status.ok())
        return attempt;

    Result<std::unique_ptr<NetlinkSocket>> opened = transport_.open(watch ? watch->groups : 0);
    if (!opened.ok()) {
        attempt.status = opened.status();
        return attempt;
    }
    NetlinkSocket& socket = *opened.value();
    if (attempt.status = socket.send(request); !attempt.status.ok())
        return attempt;
    Result<std::uint32_t> portId = socket.portId();
    if (!portId.ok()) {
        attempt.status = portId.status();
        return attempt;
    }
    replies.ownPortId = portId.value();

    const bool whole = readUntilDone(socket, replies, sink, attempt);
    attempt.interrupted = replies.interrupted;
    if (!whole || !watch || attempt.touched)
        return attempt;

    ReplyExchange barrier;
    barrier.seq = ++sequence_;
    barrier.ownPortId = replies.ownPortId;
    barrier.replyType = RTM_NEWLINK;
    barrier.subscribed = true;
    barrier.barrier = true;
    const auto barrierRequest = linkRequest(barrier.seq, watch->linkIndex);
    if (attempt.status = socket.send(barrierRequest); !attempt.status.ok())
        return attempt;
    BarrierReply reply(sink);
    readUntilDone(socket, barrier, reply, attempt);
    return attempt;
}

// Makes the exchange until it comes back whole: a dump that the kernel marks
// interrupted, or one with a datagram that did not fit, is made again with a
// new sequence number on a fresh socket and a fresh sink, at most
// kDumpAttempts times in all, unless `settled` accepts an interrupted attempt
// given the one before it. The last attempt's sink is left in place.
template <typename Sink, typename MakeRequest, typename Settled>
RtnetlinkClient::Attempt RtnetlinkClient::repeatUntilWhole(std::uint16_t replyType,
                                                           MakeRequest makeRequest,
                                                           const Sink& fresh, Sink& sink,
                                                           Settled settled, const Watch* watch) {
    std::optional<Sink> previous; // the attempt before, when it was interrupted but whole
    for (int attempt = 1;; ++attempt) {
        ++sequence_;
        const auto request = makeRequest(sequence_);
        sink = fresh;
        Attempt outcome = exchange(request, replyType, sink, watch);
        if (!outcome.status.ok())
            return outcome;
        // Marked or not, a touched attempt may have missed or repeated a
        // record of the link, and proves nothing.
        outcome.interrupted = outcome.interrupted || outcome.touched;
        const bool mayVouch = outcome.interrupted && !outcome.tooLarge && !outcome.touched;
        if (mayVouch && previous && settled(*previous, sink)) {
            outcome.interrupted = false;
            return outcome;
        }
        if ((!outcome.interrupted && !outcome.tooLarge) || attempt == kDumpAttempts) {
            if (outcome.tooLarge)
                outcome.status = failure(EMSGSIZE);
            return outcome;
        }
        // The sink is made fresh at the next attempt: its records can move.
        if (mayVouch)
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
        return status.failure();
    if (decodeError)
        return Failure{*decodeError};
    if (interrupted)
        return Failure{interruptedDump()};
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

Result<std::vector<AddressRecord>> RtnetlinkClient::listAddresses(std::int32_t linkIndex,
                                                                  std::uint8_t family) try {
    const AddressSelection fresh(static_cast<std::uint32_t>(linkIndex), family);
    AddressSelection selection = fresh;
    const Watch watch{addressGroupOf(family), linkIndex};
    const Attempt outcome = repeatUntilWhole(
        RTM_NEWADDR, [family](std::uint32_t seq) { return addressDumpRequest(seq, family); }, fresh,
        selection,
        [](const AddressSelection& previous, const AddressSelection& current) {
            return !previous.error && !current.error && previous.vouchesForLink() &&
                   current.vouchesForLink() && previous.records == current.records;
        },
        watch.groups != 0 ? &watch : nullptr);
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
        return links.failure();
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
        return outcome.status.failure();
    return reply.id;
} catch (const std::bad_alloc&) {
    return failure(ENOMEM);
}

} // namespace lslink::kernel
