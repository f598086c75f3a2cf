#include "kernel/rtnetlink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <string_view>
#include <sys/socket.h>

#include "kernel/errors.h"
#include "netlink_builder.h"

using namespace lslink::kernel;

namespace {

using nl::Buffer;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr std::uint32_t kPort = 4242;
// An attribute type that the decoding has no use for.
constexpr std::uint16_t kIflaUnknownLarge = 200;

// One datagram as the scripted socket hands it out; `length` overrides the
// length that the read reports, as MSG_TRUNC does for one that did not fit.
struct Datagram {
    Buffer bytes;
    Sender sender = {true, 0};
    std::size_t length = 0; // 0: the bytes' own
    bool overrun = false;   // the read fails with ENOBUFS in its place
};

// A transport that plays a script: for each socket opened (attempt 1, 2,
// ...) the datagrams that answer its request, built from the request's
// sequence number. A later request on the same socket is a barrier: its
// answer comes from `barrier`, queued after what the socket has not yet
// read, as the kernel queues it; by default the link asked for. Every
// request is kept, and the groups of every socket opened.
class ScriptedTransport final : public NetlinkTransport {
  public:
    std::function<std::vector<Datagram>(int attempt, std::uint32_t seq)> script;
    std::function<std::vector<Datagram>(int attempt, std::uint32_t seq)> barrier;
    std::vector<Buffer> requests;
    std::vector<std::size_t> bufferSizes; // of every read
    std::vector<std::uint32_t> groups;    // of every socket opened
    int opens = 0;

    Result<std::unique_ptr<NetlinkSocket>> open(std::uint32_t joined) override {
        ++opens;
        groups.push_back(joined);
        return std::unique_ptr<NetlinkSocket>(std::make_unique<Socket>(*this, opens));
    }

  private:
    class Socket final : public NetlinkSocket {
      public:
        Socket(ScriptedTransport& transport, int attempt)
            : transport_(transport), attempt_(attempt) {}

        Status send(Bytes request) override {
            transport_.requests.emplace_back(request.begin(), request.end());
            std::uint32_t seq;
            std::memcpy(&seq, request.data() + 8, sizeof seq);
            std::vector<Datagram> answer;
            if (sends_++ == 0)
                answer = transport_.script(attempt_, seq);
            else if (transport_.barrier)
                answer = transport_.barrier(attempt_, seq);
            else
                answer = {{barrierAnswer(request, seq)}};
            queue_.insert(queue_.end(), answer.begin(), answer.end());
            return {};
        }
        Result<std::uint32_t> portId() override { return kPort; }
        Result<Received> receive(std::span<std::uint8_t> buffer) override {
            transport_.bufferSizes.push_back(buffer.size());
            if (next_ == queue_.size())
                return Failure{systemError(EAGAIN)};
            const Datagram& datagram = queue_[next_++];
            if (datagram.overrun) {
                Received overrun;
                overrun.overrun = true;
                return overrun;
            }
            const std::size_t length = datagram.length ? datagram.length : datagram.bytes.size();
            std::memcpy(buffer.data(), datagram.bytes.data(),
                        std::min({length, buffer.size(), datagram.bytes.size()}));
            return Received{length, datagram.sender};
        }

      private:
        static Buffer barrierAnswer(Bytes request, std::uint32_t seq) {
            std::int32_t index;
            std::memcpy(&index, request.data() + 20, sizeof index);
            return nl::message(RTM_NEWLINK, 0, seq, kPort, nl::linkPayload(index, 0));
        }

        ScriptedTransport& transport_;
        int attempt_;
        int sends_ = 0;
        std::vector<Datagram> queue_;
        std::size_t next_ = 0;
    };
};

std::uint32_t sequenceOf(const Buffer& request) {
    std::uint32_t seq;
    std::memcpy(&seq, request.data() + 8, sizeof seq);
    return seq;
}

Buffer linkMessage(std::uint32_t seq, std::int32_t index, const std::string& name,
                   std::uint16_t flags = NLM_F_MULTI) {
    return nl::message(RTM_NEWLINK, flags, seq, kPort,
                       nl::linkPayload(index, 0, nl::attr(IFLA_IFNAME, nl::cstring(name))));
}
Buffer addressMessage(std::uint32_t seq, std::uint32_t linkIndex, std::uint8_t last,
                      std::uint16_t flags = NLM_F_MULTI) {
    return nl::message(
        RTM_NEWADDR, flags, seq, kPort,
        nl::addressPayload(AF_INET, 24, linkIndex, nl::attr(1, nl::bytes({10, 0, 0, last}))));
}
Buffer doneMessage(std::uint32_t seq, std::uint16_t flags = NLM_F_MULTI) {
    return nl::message(NLMSG_DONE, flags, seq, kPort, nl::i32(0));
}

struct ClientTest : testing::Test {
    ScriptedTransport transport;
    RtnetlinkClient client{transport};

    std::vector<std::uint32_t> sequences() const {
        std::vector<std::uint32_t> numbers;
        for (const Buffer& request : transport.requests)
            numbers.push_back(sequenceOf(request));
        return numbers;
    }
};

TEST_F(ClientTest, EachRequestOfAnyKindTakesTheNextSeqNumber) {
    transport.script = [](int, std::uint32_t seq) -> std::vector<Datagram> {
        return {{nl::join({linkMessage(seq, 2, "a"), doneMessage(seq)})}};
    };
    ASSERT_TRUE(client.listLinks().ok());
    // The address dump's barrier, on the dump's socket, takes the next one.
    ASSERT_TRUE(client.listAddresses(2, AF_INET).ok());
    EXPECT_EQ(sequences(), (std::vector<std::uint32_t>{1, 2, 3}));
    const auto barrier = linkRequest(3, 2);
    EXPECT_EQ(transport.requests.at(2), Buffer(barrier.begin(), barrier.end()));
    EXPECT_EQ(transport.groups, (std::vector<std::uint32_t>{0, RTMGRP_IPV4_IFADDR}));
    // A request that fails still used its number.
    transport.script = [](int, std::uint32_t) -> std::vector<Datagram> { return {}; };
    EXPECT_FALSE(client.listLinks().ok());
    transport.script = [](int, std::uint32_t seq) -> std::vector<Datagram> {
        return {{linkMessage(seq, 7, "x", 0)}};
    };
    ASSERT_TRUE(client.getLink(7).ok());
    EXPECT_EQ(sequences(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(ClientTest, AReplyCheckFailsTheListingInAnyDatagram) {
    struct {
        const char* name;
        std::function<std::vector<Datagram>(std::uint32_t seq)> datagrams;
        std::string error;
        int errnum;
    } cases[] = {
        {"second datagram with a wrong sequence number",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{linkMessage(seq, 1, "a")}, {linkMessage(seq + 5, 2, "b")}};
         },
         "Wrong Seq nr 6, expected 1", EPROTO},
        {"second datagram from another port",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{linkMessage(seq, 1, "a")}, {doneMessage(seq), {true, 77}}};
         },
         "Wrong sender portid 77, expected 0", ESRCH},
        {"third datagram malformed",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{linkMessage(seq, 1, "a")},
                     {linkMessage(seq, 2, "b")},
                     {nl::message(RTM_NEWLINK, NLM_F_MULTI, seq, kPort, {}, 40)}};
         },
         "invalid argument", EBADMSG},
        {"an error after replies",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{linkMessage(seq, 1, "a")},
                     {nl::message(NLMSG_ERROR, 0, seq, kPort, nl::i32(-EPERM))}};
         },
         "operation not permitted", EPERM},
        {"no end before the reads time out",
         [](std::uint32_t seq) -> std::vector<Datagram> { return {{linkMessage(seq, 1, "a")}}; },
         "resource temporarily unavailable", EAGAIN},
    };
    for (const auto& c : cases) {
        ScriptedTransport scripted;
        RtnetlinkClient fresh(scripted);
        scripted.script = [&](int, std::uint32_t seq) { return c.datagrams(seq); };
        const Result<std::vector<LinkRecord>> links = fresh.listLinks();
        ASSERT_FALSE(links.ok()) << c.name;
        EXPECT_EQ(links.error().text, c.error) << c.name;
        EXPECT_EQ(links.error().errnum, c.errnum) << c.name;
        EXPECT_EQ(scripted.opens, 1) << c.name;
    }
}

TEST_F(ClientTest, RepliesOverSeveralDatagramsCollectedInOrder) {
    transport.script = [](int, std::uint32_t seq) -> std::vector<Datagram> {
        return {{nl::join({linkMessage(seq, 1, "lo"), linkMessage(seq, 2, "eth0")})},
                // Another socket's messages are passed over, its interruption too.
                {nl::join({nl::message(RTM_NEWLINK, NLM_F_MULTI | NLM_F_DUMP_INTR, seq, kPort + 1,
                                       nl::linkPayload(9, 0)),
                           linkMessage(seq, 3, "veth0")})},
                {doneMessage(seq)}};
    };
    const Result<std::vector<LinkRecord>> links = client.listLinks();
    ASSERT_TRUE(links.ok());
    ASSERT_EQ(links.value().size(), 3u);
    EXPECT_EQ(links.value()[0].name, "lo");
    EXPECT_EQ(links.value()[1].name, "eth0");
    EXPECT_EQ(links.value()[2].name, "veth0");
    EXPECT_EQ(transport.opens, 1);
}

// A reply that does not decode fails the whole listing, with the records
// decoded before it; for addresses also one of another link.
TEST_F(ClientTest, AReplyThatFailsToDecodeFailsTheListing) {
    const Buffer malformed =
        nl::join({nl::u16(2), nl::u16(1)}); // an attribute shorter than its header
    transport.script = [&](int, std::uint32_t seq) -> std::vector<Datagram> {
        return {{nl::join(
            {linkMessage(seq, 1, "lo"),
             nl::message(RTM_NEWLINK, NLM_F_MULTI, seq, kPort, nl::linkPayload(2, 0, malformed)),
             doneMessage(seq)})}};
    };
    const Result<std::vector<LinkRecord>> links = client.listLinks();
    ASSERT_FALSE(links.ok());
    EXPECT_EQ(links.error().text, "invalid argument");
    EXPECT_EQ(links.error().errnum, EBADMSG);

    for (const std::uint32_t owner : {2u, 3u}) {
        ScriptedTransport scripted;
        RtnetlinkClient fresh(scripted);
        scripted.script = [&](int, std::uint32_t seq) -> std::vector<Datagram> {
            return {{nl::join({addressMessage(seq, 2, 1),
                               nl::message(RTM_NEWADDR, NLM_F_MULTI, seq, kPort,
                                           nl::addressPayload(AF_INET, 24, owner, malformed)),
                               doneMessage(seq)})}};
        };
        const Result<std::vector<AddressRecord>> addresses = fresh.listAddresses(2, AF_INET);
        ASSERT_FALSE(addresses.ok()) << "malformed reply of link " << owner;
        EXPECT_EQ(addresses.error().text, "invalid argument");
        EXPECT_EQ(addresses.error().errnum, EBADMSG);
        EXPECT_EQ(scripted.opens, 1);
    }
}

// The kernel marks every attempt interrupted.
TEST_F(ClientTest, LinkDumpInterruptedAlwaysGivesUpAtTheLast) {
    transport.script = [](int attempt, std::uint32_t seq) -> std::vector<Datagram> {
        return {
            {linkMessage(seq, 1, "lo")},
            {nl::join({linkMessage(seq, 2, std::to_string(attempt), NLM_F_MULTI | NLM_F_DUMP_INTR),
                       doneMessage(seq, NLM_F_MULTI | NLM_F_DUMP_INTR)})}};
    };
    const Result<std::vector<LinkRecord>> links = client.listLinks();
    ASSERT_FALSE(links.ok());
    EXPECT_EQ(links.error().text, "results may be incomplete or inconsistent");
    EXPECT_EQ(links.error().errnum, EINTR);
    EXPECT_EQ(transport.opens, kDumpAttempts);
    std::vector<std::uint32_t> expected(kDumpAttempts);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint32_t>(i + 1);
    EXPECT_EQ(sequences(), expected);
}

TEST_F(ClientTest, AnInterruptedLinkDumpMadeAgainGivesTheRepeat) {
    transport.script = [](int attempt, std::uint32_t seq) -> std::vector<Datagram> {
        const std::uint16_t flags = attempt == 1 ? NLM_F_MULTI | NLM_F_DUMP_INTR : NLM_F_MULTI;
        std::vector<Datagram> datagrams = {{linkMessage(seq, 1, "lo", flags)}};
        if (attempt > 1)
            datagrams.push_back({linkMessage(seq, 5, "late")});
        datagrams.push_back({doneMessage(seq)});
        return datagrams;
    };
    const Result<std::vector<LinkRecord>> links = client.listLinks();
    ASSERT_TRUE(links.ok());
    ASSERT_EQ(links.value().size(), 2u);
    EXPECT_EQ(links.value()[1].name, "late");
    EXPECT_EQ(sequences(), (std::vector<std::uint32_t>{1, 2}));
}

// The records of link 2 that each attempt selects, and whether the kernel
// marked that attempt interrupted.
struct AddressAttempt {
    std::vector<std::uint8_t> addresses; // last bytes of 10.0.0.x
    bool interrupted = true;
    bool tooLarge = false;
};

struct SettlingCase {
    const char* name;
    std::vector<AddressAttempt> attempts; // the last one repeats
    int opens;
    std::vector<std::uint8_t> addresses; // the result's; empty with the error
    bool fails = false;
};

TEST_F(ClientTest, InterruptedAddressDumpSettledByTwoThatAgree) {
    const SettlingCase cases[] = {
        {"two agreeing attempts", {{{1, 2}}, {{1, 2}}}, 2, {1, 2}},
        {"the later two agree", {{{1}}, {{1, 2}}, {{1, 2}}}, 3, {1, 2}},
        {"a clean attempt after an interrupted one", {{{1}}, {{1, 2}, false}}, 2, {1, 2}},
        // Order counts: the records are printed in reply order.
        {"the same records in another order", {{{1, 2}}, {{2, 1}}, {{2, 1}}}, 3, {2, 1}},
        // A datagram that did not fit leaves its attempt incomplete: it
        // settles nothing, neither with the attempt before it nor after it.
        {"a too large attempt between two that agree",
         {{{1, 2}}, {{1, 2}, true, true}, {{1, 2}}, {{1, 2}}},
         4,
         {1, 2}},
        {"no two in a row agree",
         {{{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}}, {{1}},
          {{2}}, {{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}},
          {{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}}, {{1}}, {{2}}},
         kDumpAttempts,
         {},
         true},
    };
    for (const SettlingCase& c : cases) {
        ScriptedTransport scripted;
        RtnetlinkClient fresh(scripted);
        scripted.script = [&](int attempt, std::uint32_t seq) -> std::vector<Datagram> {
            const AddressAttempt& a =
                c.attempts[std::min<std::size_t>(static_cast<std::size_t>(attempt),
                                                 c.attempts.size()) -
                           1];
            const std::uint16_t flags = a.interrupted ? NLM_F_MULTI | NLM_F_DUMP_INTR : NLM_F_MULTI;
            // Another link's address, which changes every time.
            Buffer bytes = addressMessage(seq, 3, static_cast<std::uint8_t>(attempt), flags);
            for (std::uint8_t last : a.addresses)
                bytes = nl::join({bytes, addressMessage(seq, 2, last, flags)});
            bytes = nl::join({bytes, doneMessage(seq, flags)});
            Datagram datagram{bytes};
            if (a.tooLarge)
                datagram.length = 1'000'000 + static_cast<std::size_t>(attempt);
            return {datagram};
        };
        const Result<std::vector<AddressRecord>> addresses = fresh.listAddresses(2, AF_INET);
        EXPECT_EQ(scripted.opens, c.opens) << c.name;
        ASSERT_EQ(!addresses.ok(), c.fails) << c.name;
        if (c.fails) {
            EXPECT_EQ(addresses.error().text, "results may be incomplete or inconsistent")
                << c.name;
            EXPECT_EQ(addresses.error().errnum, EINTR) << c.name;
            continue;
        }
        std::vector<std::uint8_t> lasts;
        for (const AddressRecord& record : addresses.value())
            lasts.push_back(record.address[3]);
        EXPECT_EQ(lasts, c.addresses) << c.name;
    }
}

// Attempts written as the kernel would cut their datagrams: "|" between
// datagrams, a digit d an address 10.0.0.d of link 2, "o" an address of
// link 3, "D" the dump's end, "!" the interrupted mark on the next message,
// "n" a record of link 2 without an address (its last byte reads 0), "x" a
// reply of link 3 that fails to decode.
// An attempt marked interrupted has the mark on every message.
struct LaidOutAttempt {
    std::string_view layout;
    bool interrupted = true;
};

std::vector<Datagram> laidOut(const LaidOutAttempt& a, std::uint32_t seq) {
    const std::uint16_t always = a.interrupted ? NLM_F_DUMP_INTR : 0;
    std::vector<Datagram> datagrams(1);
    std::uint8_t other = 100;
    std::uint16_t mark = 0;
    for (const char c : a.layout) {
        Buffer message;
        if (c == '|') {
            datagrams.emplace_back();
            continue;
        }
        if (c == '!') {
            mark = NLM_F_DUMP_INTR;
            continue;
        }
        const std::uint16_t flags = NLM_F_MULTI | always | mark;
        mark = 0;
        if (c == 'D')
            message = doneMessage(seq, flags);
        else if (c == 'o')
            message = addressMessage(seq, 3, ++other, flags);
        else if (c == 'n')
            message =
                nl::message(RTM_NEWADDR, flags, seq, kPort, nl::addressPayload(AF_INET, 24, 2));
        else if (c == 'x')
            message =
                nl::message(RTM_NEWADDR, flags, seq, kPort,
                            nl::addressPayload(AF_INET, 24, 3, nl::join({nl::u16(2), nl::u16(1)})));
        else
            message = addressMessage(seq, 2, static_cast<std::uint8_t>(c - '0'), flags);
        datagrams.back().bytes = nl::join({datagrams.back().bytes, message});
    }
    return datagrams;
}

struct LayoutCase {
    const char* name;
    std::vector<LaidOutAttempt> attempts; // the last one repeats, or all in turn
    int opens;
    std::vector<std::uint8_t> addresses; // the result's; empty with the error
    bool inTurn = false;
};

// The kernel resumes a dump at a position inside a link's address list, so
// attempts that agree are proof only when each vouches for the link: its
// records one run, walked in one pass or across passes that found nothing
// changed.
TEST_F(ClientTest, InterruptedAttemptsSettleOnlyIfBothVouch) {
    const LayoutCase cases[] = {
        {"interior runs that agree", {{"o12o|oD"}}, 2, {1, 2}},
        {"runs in the first datagram's start and before the end",
         {{"12o|oD"}, {"o12D"}},
         2,
         {1, 2}},
        {"runs that end a datagram", {{"o12|oD"}}, kDumpAttempts, {}},
        {"runs that begin a later datagram", {{"oo|12oD"}}, kDumpAttempts, {}},
        {"runs split over two datagrams", {{"o1|2oD"}}, kDumpAttempts, {}},
        // Interrupted, but not at the link.
        {"runs split over two datagrams, the mark before them", {{"o|!o1|2oD", false}}, 2, {1, 2}},
        {"runs split over two datagrams, the mark after them",
         {{"o1|2o|!oD", false}},
         kDumpAttempts,
         {}},
        {"runs split over two datagrams, the mark on the second",
         {{"o1|!2o|oD", false}},
         kDumpAttempts,
         {}},
        {"no records of the link", {{"oo|oD"}}, kDumpAttempts, {}},
        {"interior runs that disagree", {{"o12o|oD"}, {"o1o|oD"}}, kDumpAttempts, {}, true},
        {"a run at a datagram's end between interior ones",
         {{"o12o|oD"}, {"o12|oD"}, {"o12o|oD"}},
         4,
         {1, 2}},
        // An attempt that is not interrupted needs no proof.
        {"a clean attempt after runs at a datagram's end",
         {{"o12|oD"}, {"o12|oD"}, {"o12|oD", false}},
         3,
         {1, 2}},
        // Its error would be the listing's: it settles nothing, neither with
        // the attempt before it nor with the one after it.
        {"an attempt with a reply that fails to decode between two that vouch",
         {{"o12o|oD"}, {"o12ox|oD"}, {"o12o|oD"}},
         4,
         {1, 2}},
        // A record without an address is one of the link's like any other.
        {"a record without an address before the link's other one",
         {{"on1o|oD", false}},
         1,
         {0, 1}},
    };
    for (const LayoutCase& c : cases) {
        ScriptedTransport scripted;
        RtnetlinkClient fresh(scripted);
        scripted.script = [&](int attempt, std::uint32_t seq) {
            const auto number = static_cast<std::size_t>(attempt);
            const std::size_t at = c.inTurn ? (number - 1) % c.attempts.size()
                                            : std::min(number, c.attempts.size()) - 1;
            return laidOut(c.attempts[at], seq);
        };
        const Result<std::vector<AddressRecord>> addresses = fresh.listAddresses(2, AF_INET);
        EXPECT_EQ(scripted.opens, c.opens) << c.name;
        if (c.addresses.empty()) {
            ASSERT_FALSE(addresses.ok()) << c.name;
            EXPECT_EQ(addresses.error().text, "results may be incomplete or inconsistent")
                << c.name;
            EXPECT_EQ(addresses.error().errnum, EINTR) << c.name;
            continue;
        }
        ASSERT_TRUE(addresses.ok()) << c.name;
        std::vector<std::uint8_t> lasts;
        for (const AddressRecord& record : addresses.value())
            lasts.push_back(record.address[3]);
        EXPECT_EQ(lasts, c.addresses) << c.name;
    }
}

// A notification of a change to link `index` by another socket, with that
// socket's sequence number and port id, in a datagram of its own as the
// kernel sends it.
Datagram notification(std::uint32_t index, std::uint16_t type = RTM_NEWADDR) {
    return {nl::message(
        type, 0, 31, 555,
        nl::addressPayload(AF_INET, 32, index, nl::attr(IFA_LOCAL, nl::bytes({10, 255, 0, 1}))))};
}
Datagram overrun() {
    Datagram datagram;
    datagram.overrun = true;
    return datagram;
}
using Script = std::function<std::vector<Datagram>(int attempt, std::uint32_t seq)>;

// An unmarked dump of link 2's 10.0.0.1 and 10.0.0.2 over two datagrams,
// the second beginning inside the link's list; at the first attempt,
// `extra` comes in at position `at` of the datagrams (2: after the end).
Script dumpWith(const std::vector<Datagram>& extra, std::size_t at) {
    return [extra, at](int attempt, std::uint32_t seq) {
        std::vector<Datagram> datagrams = {
            {nl::join({addressMessage(seq, 3, 9), addressMessage(seq, 2, 1)})},
            {nl::join({addressMessage(seq, 2, 2), doneMessage(seq)})}};
        if (attempt == 1)
            datagrams.insert(datagrams.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(),
                             extra.end());
        return datagrams;
    };
}
// The barrier's answer: the link, with `extra` before it (or after it)
// at the first attempt.
Script barrierWith(const std::vector<Datagram>& extra, bool after = false) {
    return [extra, after](int attempt, std::uint32_t seq) {
        std::vector<Datagram> datagrams = {{linkMessage(seq, 2, "s1", 0)}};
        if (attempt == 1)
            datagrams.insert(after ? datagrams.end() : datagrams.begin(), extra.begin(),
                             extra.end());
        return datagrams;
    };
}

// An address dump is made on a socket in the IPv4 address group and read
// on through a barrier: a notification for the link read on the way, or
// notifications lost (ENOBUFS), mean the link's list may have changed under
// the dump, marked or not; the attempt is made again.
TEST_F(ClientTest, AttemptTouchedByLinkNotificationIsMadeAgain) {
    const struct {
        const char* name;
        Script dump;
        Script barrier; // null: the link's record, nothing before it
        int opens;
        std::string error = {}; // empty: 10.0.0.1 and 10.0.0.2
        int errnum = 0;
    } cases[] = {
        {"untouched", dumpWith({}, 0), {}, 1},
        {"a notification for the link before the first datagram",
         dumpWith({notification(2)}, 0),
         {},
         2},
        {"between the dump's datagrams", dumpWith({notification(2, RTM_DELADDR)}, 1), {}, 2},
        {"after the dump's end, before the barrier's answer",
         dumpWith({notification(2)}, 2),
         {},
         2},
        {"in the barrier's answer, before the link", dumpWith({}, 0),
         barrierWith({notification(2)}), 2},
        // Queued after the barrier's answer: its change came after the
        // barrier took the lock, so after the whole dump. It is not read.
        {"after the barrier's answer", dumpWith({}, 0), barrierWith({notification(2)}, true), 1},
        {"notifications for another link only",
         dumpWith({notification(3), notification(3, RTM_DELADDR)}, 1),
         barrierWith({notification(3)}), 1},
        {"notifications lost during the dump", dumpWith({overrun()}, 1), {}, 2},
        {"notifications lost before the barrier's answer", dumpWith({}, 0),
         barrierWith({overrun()}), 2},
        // Another port can send to the group: at most an attempt is lost.
        {"a datagram of another port",
         dumpWith({{linkMessage(31, 2, "x"), {true, 555}}}, 1),
         {},
         2},
        // The link gone: the kernel's answer still came after it took the lock.
        {"the barrier answered with an error", dumpWith({}, 0),
         [](int, std::uint32_t seq) -> std::vector<Datagram> {
             return {{nl::message(NLMSG_ERROR, 0, seq, kPort, nl::i32(-ENODEV))}};
         },
         1},
        {"the barrier's answer never comes", dumpWith({}, 0),
         [](int, std::uint32_t) -> std::vector<Datagram> { return {}; }, 1,
         "resource temporarily unavailable", EAGAIN},
        {"the barrier's answer malformed", dumpWith({}, 0),
         [](int, std::uint32_t seq) -> std::vector<Datagram> {
             return {{nl::message(RTM_NEWLINK, 0, seq, kPort, {}, 40)}};
         },
         1, "invalid argument", EBADMSG},
        {"touched at every attempt",
         [](int, std::uint32_t seq) -> std::vector<Datagram> {
             return {notification(2),
                     {nl::join({addressMessage(seq, 2, 1), addressMessage(seq, 2, 2),
                                doneMessage(seq)})}};
         },
         {},
         kDumpAttempts,
         "results may be incomplete or inconsistent",
         EINTR},
    };
    for (const auto& c : cases) {
        ScriptedTransport scripted;
        RtnetlinkClient fresh(scripted);
        scripted.script = c.dump;
        scripted.barrier = c.barrier;
        const Result<std::vector<AddressRecord>> addresses = fresh.listAddresses(2, AF_INET);
        EXPECT_EQ(scripted.opens, c.opens) << c.name;
        EXPECT_EQ(addresses.ok() ? std::string() : addresses.error().text, c.error) << c.name;
        EXPECT_EQ(addresses.ok() ? 0 : addresses.error().errnum, c.errnum) << c.name;
        if (addresses.ok()) {
            std::vector<std::uint8_t> lasts;
            for (const AddressRecord& record : addresses.value())
                lasts.push_back(record.address[3]);
            EXPECT_EQ(lasts, (std::vector<std::uint8_t>{1, 2})) << c.name;
        }
        for (const std::uint32_t groups : scripted.groups)
            EXPECT_EQ(groups, static_cast<std::uint32_t>(RTMGRP_IPV4_IFADDR)) << c.name;
    }
}

// A touched attempt settles nothing, even where its records agree and its
// layout vouches: agreement needs two untouched attempts in a row.
TEST_F(ClientTest, ATouchedAttemptSettlesNothing) {
    const LaidOutAttempt vouching{"o12o|oD"};
    transport.script = [&](int attempt, std::uint32_t seq) {
        std::vector<Datagram> datagrams = laidOut(vouching, seq);
        if (attempt % 2 == 0)
            datagrams.insert(datagrams.begin() + 1, notification(2));
        return datagrams;
    };
    EXPECT_FALSE(client.listAddresses(2, AF_INET).ok());
    EXPECT_EQ(transport.opens, kDumpAttempts);

    ScriptedTransport scripted;
    RtnetlinkClient fresh(scripted);
    scripted.script = [&](int attempt, std::uint32_t seq) {
        std::vector<Datagram> datagrams = laidOut(vouching, seq);
        if (attempt == 2)
            datagrams.insert(datagrams.begin() + 1, notification(2));
        return datagrams;
    };
    ASSERT_TRUE(fresh.listAddresses(2, AF_INET).ok());
    EXPECT_EQ(scripted.opens, 4);
}

// An attempt cut short by a datagram that did not fit has read only part
// of the dump: what it selected so far may agree with the attempt before it
// and still miss an address.
TEST_F(ClientTest, AttemptCutShortByLargeDatagramSettlesNothing) {
    transport.script = [](int attempt, std::uint32_t seq) -> std::vector<Datagram> {
        const std::uint16_t interrupted = NLM_F_MULTI | NLM_F_DUMP_INTR;
        switch (attempt) {
        case 1:
            return {{nl::join(
                {addressMessage(seq, 2, 1, interrupted), doneMessage(seq, interrupted)})}};
        case 2:
            // 10.0.0.2 is in the datagram that does not fit.
            return {{addressMessage(seq, 2, 1, interrupted)},
                    {nl::join({addressMessage(seq, 2, 2), doneMessage(seq)}), {true, 0}, 200'000}};
        default:
            return {{nl::join(
                {addressMessage(seq, 2, 1), addressMessage(seq, 2, 2), doneMessage(seq)})}};
        }
    };
    const Result<std::vector<AddressRecord>> addresses = client.listAddresses(2, AF_INET);
    ASSERT_TRUE(addresses.ok());
    ASSERT_EQ(addresses.value().size(), 2u);
    EXPECT_EQ(addresses.value()[1].address[3], 2);
    EXPECT_EQ(transport.opens, 3);
}

// Agreement settles addresses only: a remote listing or the starting
// namespace's link list keeps the plain bound.
TEST_F(ClientTest, AgreeingInterruptedLinkDumpsAreNotSettled) {
    transport.script = [](int, std::uint32_t seq) -> std::vector<Datagram> {
        return {{nl::join(
            {linkMessage(seq, 1, "lo", NLM_F_MULTI | NLM_F_DUMP_INTR), doneMessage(seq)})}};
    };
    EXPECT_FALSE(client.listLinks().ok());
    EXPECT_EQ(transport.opens, kDumpAttempts);
}

// A link message of about 69 KB, more than the first buffer holds.
Buffer bigLinkMessage(std::uint32_t seq) {
    return nl::message(
        RTM_NEWLINK, NLM_F_MULTI, seq, kPort,
        nl::linkPayload(
            2, 0,
            nl::join({nl::attr(IFLA_IFNAME, nl::cstring("big")), nl::attr(IFLA_MTU, nl::u32(1500)),
                      nl::attr(kIflaUnknownLarge, Buffer(60'000, 0xab)),
                      nl::attr(kIflaUnknownLarge, Buffer(9'000, 0xcd))})));
}

TEST_F(ClientTest, ALargerDatagramGrowsTheBufferOnceForTheRun) {
    transport.script = [](int, std::uint32_t seq) -> std::vector<Datagram> {
        return {{bigLinkMessage(seq)}, {doneMessage(seq)}};
    };
    const Result<std::vector<LinkRecord>> first = client.listLinks();
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(first.value().size(), 1u);
    EXPECT_EQ(first.value()[0].name, "big");
    EXPECT_EQ(first.value()[0].mtu, 1500u);
    // Read short once, then again whole into the grown buffer.
    EXPECT_EQ(transport.opens, 2);
    ASSERT_GE(transport.bufferSizes.size(), 2u);
    EXPECT_EQ(transport.bufferSizes[0], 65'536u);
    EXPECT_GT(transport.bufferSizes[1], 65'536u);

    ASSERT_TRUE(client.listLinks().ok());
    EXPECT_EQ(transport.opens, 3);
}

TEST_F(ClientTest, DatagramsAlwaysTooLargeEndInMessageTooLong) {
    transport.script = [](int attempt, std::uint32_t seq) -> std::vector<Datagram> {
        // Each time larger than the buffer grown at the attempt before.
        return {{linkMessage(seq, 1, "lo"),
                 {true, 0},
                 100'000 + static_cast<std::size_t>(attempt) * 1000}};
    };
    const Result<std::vector<LinkRecord>> links = client.listLinks();
    ASSERT_FALSE(links.ok());
    EXPECT_EQ(links.error().text, "message too long");
    EXPECT_EQ(links.error().errnum, EMSGSIZE);
    EXPECT_EQ(transport.opens, kDumpAttempts);
}

// A datagram whose length no buffer can be grown to costs the listing, not
// the process, and the client goes on with the buffer it had.
TEST_F(ClientTest, ABufferThatCannotBeGrownFailsTheListing) {
    std::vector<std::size_t> lengths = {SIZE_MAX};
    // More than any address space holds; AddressSanitizer would end the
    // process at such a request instead of failing it.
    if (!kAddressSanitizer)
        lengths.push_back(std::size_t{1} << (sizeof(std::size_t) * 8 - 2));
    for (const std::size_t length : lengths) {
        ScriptedTransport scripted;
        RtnetlinkClient fresh(scripted);
        scripted.script = [&](int attempt, std::uint32_t seq) -> std::vector<Datagram> {
            if (attempt == 1)
                return {{linkMessage(seq, 1, "lo"), {true, 0}, length}};
            return {{nl::join({linkMessage(seq, 1, "lo"), doneMessage(seq)})}};
        };
        const Result<std::vector<LinkRecord>> failed = fresh.listLinks();
        ASSERT_FALSE(failed.ok()) << length;
        EXPECT_EQ(failed.error().text, "cannot allocate memory");
        EXPECT_EQ(failed.error().errnum, ENOMEM);
        EXPECT_EQ(scripted.opens, 1);
        ASSERT_TRUE(fresh.listLinks().ok()) << length;
    }
}

TEST_F(ClientTest, OneLinkByIndex) {
    struct {
        const char* name;
        std::function<std::vector<Datagram>(std::uint32_t seq)> datagrams;
        std::string error; // empty: link 7 named "h0"
    } cases[] = {
        {"the link",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{linkMessage(seq, 7, "h0", 0)}};
         },
         ""},
        {"gone",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{nl::message(NLMSG_ERROR, 0, seq, kPort, nl::i32(-ENODEV))}};
         },
         "no such device"},
        {"another index answered",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{linkMessage(seq, 8, "h0", 0)}};
         },
         "no such device"},
        {"no link in the answer",
         [](std::uint32_t seq) -> std::vector<Datagram> { return {{doneMessage(seq, 0)}}; },
         "no such device"},
        {"two links in the answer",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{nl::join(
                 {linkMessage(seq, 7, "h0"), linkMessage(seq, 7, "h0"), doneMessage(seq)})}};
         },
         "no such device"},
    };
    for (const auto& c : cases) {
        ScriptedTransport scripted;
        RtnetlinkClient fresh(scripted);
        scripted.script = [&](int, std::uint32_t seq) { return c.datagrams(seq); };
        const Result<LinkRecord> link = fresh.getLink(7);
        EXPECT_EQ(link.ok() ? std::string() : link.error().text, c.error) << c.name;
        EXPECT_EQ(link.ok() ? 0 : link.error().errnum, c.error.empty() ? 0 : ENODEV) << c.name;
        if (link.ok()) {
            EXPECT_EQ(link.value().name, "h0");
        }
        ASSERT_EQ(scripted.requests.size(), 1u);
        const auto request = linkRequest(1, 7);
        EXPECT_EQ(scripted.requests[0], Buffer(request.begin(), request.end())) << c.name;
    }
}

Datagram namespaceIdAnswer(std::uint32_t seq, std::int32_t id) {
    return {nl::message(RTM_NEWNSID, 0, seq, kPort,
                        nl::join({nl::bytes({0, 0, 0, 0}), nl::attr(NETNSA_NSID, nl::i32(id))}))};
}

TEST_F(ClientTest, NamespaceId) {
    transport.script = [](int, std::uint32_t seq) -> std::vector<Datagram> {
        return {namespaceIdAnswer(seq, 4)};
    };
    const Result<std::int32_t> id = client.namespaceIdOf(9);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id.value(), 4);
    const auto expected = namespaceIdRequest(1, 9);
    EXPECT_EQ(transport.requests.at(0), Buffer(expected.begin(), expected.end()));

    // An answer that ends without RTM_NEWNSID names no id, least of all 0,
    // the id that a candidate's netnsid often has.
    const struct {
        const char* name;
        std::function<std::vector<Datagram>(std::uint32_t seq)> datagrams;
        std::string error; // empty: id 0
        int errnum;
    } cases[] = {
        {"id 0",
         [](std::uint32_t seq) -> std::vector<Datagram> { return {namespaceIdAnswer(seq, 0)}; }, "",
         0},
        {"an acknowledgement alone",
         [](std::uint32_t seq) -> std::vector<Datagram> {
             return {{nl::message(NLMSG_ERROR, 0, seq, kPort, nl::i32(0))}};
         },
         "no reply", ENOMSG},
        {"a dump's end alone",
         [](std::uint32_t seq) -> std::vector<Datagram> { return {{doneMessage(seq, 0)}}; },
         "no reply", ENOMSG},
    };
    for (const auto& c : cases) {
        ScriptedTransport scripted;
        RtnetlinkClient fresh(scripted);
        scripted.script = [&](int, std::uint32_t seq) { return c.datagrams(seq); };
        const Result<std::int32_t> answered = fresh.namespaceIdOf(9);
        EXPECT_EQ(answered.ok() ? std::string() : answered.error().text, c.error) << c.name;
        EXPECT_EQ(answered.ok() ? 0 : answered.error().errnum, c.errnum) << c.name;
        if (answered.ok()) {
            EXPECT_EQ(answered.value(), 0) << c.name;
        }
    }
}

} // namespace
