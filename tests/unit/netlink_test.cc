/*
 * Checks the encoding of netlink requests and the processing of replies on byte buffers alone,
 * without opening a socket. A buffer made with the nl builders goes either straight to a decoder
 * or through processDatagram, which checks it against a ReplyExchange, notes there how far the
 * exchange has come, and hands the payloads that belong to it to a ReplySink. Recorder is the sink
 * that keeps raw payloads; LinkCollector and AddressSelection decode them and keep a failure in
 * their own error member, apart from the status that processDatagram returns.
 */
#include "kernel/netlink.h"

#include <gtest/gtest.h>

#include "netlink_builder.h"

#include <algorithm>
#include <cerrno>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <string_view>
#include <sys/socket.h>

using namespace lslink::kernel;

namespace {

using nl::Buffer;

// The sequence number that makes a message the exchange's own. The expected texts below spell the
// 7 out, as in "Wrong Seq nr 8, expected 7", so a new value here needs new texts there, and must
// differ from the 8, 31 and 4000000000 used as foreign numbers.
constexpr std::uint32_t kSeq = 7;
// Has to differ from the port ids 0, 1 and 555 that cases below put into messages of others.
constexpr std::uint32_t kPort = 4242;
// An attribute type that the decoding has no use for.
constexpr std::uint16_t kNoSuchAttribute = 200;

TEST(Requests, LinkDumpBytes) {
    // Four different bytes in the sequence number, so a shortened or byte-swapped field cannot
    // pass.
    const auto request = linkDumpRequest(0x01020304);
    // Written out field by field with plain numbers, so the constants the encoder uses are checked
    // as well. The length 40 is 16 bytes of message header, 16 of link header and an attribute of
    // 8; the port id in the message header is 0.
    const Buffer expected =
        nl::join({nl::u32(40), nl::u16(18), nl::u16(0x0301), nl::u32(0x01020304), nl::u32(0),
                  nl::bytes({0, 0, 0, 0}), nl::u32(0), nl::u32(0), nl::u32(0), nl::u16(8),
                  nl::u16(29), nl::u32(1)});
    EXPECT_EQ(Buffer(request.begin(), request.end()), expected);
}

TEST(Requests, OneLinkBytes) {
    // The index takes the place where the dump has 0, and the flags are 0x0001 instead of 0x0301.
    // The two arguments share no byte, so swapping them shows.
    const auto request = linkRequest(0x01020304, 0x0a0b0c0d);
    const Buffer expected =
        nl::join({nl::u32(40), nl::u16(18), nl::u16(0x0001), nl::u32(0x01020304), nl::u32(0),
                  nl::bytes({0, 0, 0, 0}), nl::i32(0x0a0b0c0d), nl::u32(0), nl::u32(0), nl::u16(8),
                  nl::u16(29), nl::u32(1)});
    EXPECT_EQ(Buffer(request.begin(), request.end()), expected);
}

TEST(Requests, AddressDumpBytes) {
    const auto request = addressDumpRequest(9, 2);
    // The length 24 is the message header of 16 and an address header of 8, with no attribute.
    // Only the family, 2, narrows the dump; the link index goes out as 0, so picking one link's
    // addresses is left to the receiving side, as AddressSelection does.
    const Buffer expected = nl::join({nl::u32(24), nl::u16(22), nl::u16(0x0301), nl::u32(9),
                                      nl::u32(0), nl::bytes({2, 0, 0, 0}), nl::u32(0)});
    EXPECT_EQ(Buffer(request.begin(), request.end()), expected);
}

TEST(Requests, NamespaceIdBytes) {
    const auto request = namespaceIdRequest(5, 17);
    // The length 28 is 16 bytes of message header, a family header filled up to 4, and an
    // attribute of 8 that carries the second argument, 17, as a signed 32-bit number.
    const Buffer expected =
        nl::join({nl::u32(28), nl::u16(90), nl::u16(0x0001), nl::u32(5), nl::u32(0),
                  nl::bytes({0, 0, 0, 0}), nl::u16(8), nl::u16(3), nl::i32(17)});
    EXPECT_EQ(Buffer(request.begin(), request.end()), expected);
}

TEST(NamespaceId, Decode) {
    // The family header with its padding; attributes start after these four bytes. The rows cover
    // an attribute of another type standing first, which is passed over, and the failures: no id
    // attribute, a header of two bytes, a value of two bytes, and a length of 12 where only the 4
    // header bytes are there.
    const Buffer header = nl::bytes({0, 0, 0, 0});
    struct {
        Buffer payload;
        // Compared only when decoding succeeds. The -1 in the second row is a decoded value, as
        // NETNSA_NSID carries -1 for a namespace without an id; in the failing rows it is a
        // filler.
        std::int32_t id;
        std::string error;
    } cases[] = {
        {nl::join({header, nl::attr(NETNSA_NSID, nl::i32(3))}), 3, ""},
        {nl::join({header, nl::attr(NETNSA_NSID, nl::i32(-1))}), -1, ""},
        {nl::join({header, nl::attr(NETNSA_CURRENT_NSID, nl::i32(9)),
                   nl::attr(NETNSA_NSID, nl::i32(0))}),
         0, ""},
        {header, -1, "invalid argument"},
        {nl::bytes({0, 0}), -1, "invalid argument"},
        {nl::join({header, nl::attr(NETNSA_NSID, nl::bytes({1, 2}))}), -1, "invalid argument"},
        {nl::join({header, nl::attr(NETNSA_NSID, {}, 12)}), -1, "invalid argument"},
    };
    for (const auto& c : cases) {
        const Result<std::int32_t> result = decodeNamespaceId(c.payload);
        EXPECT_EQ(result.ok() ? std::string() : result.error().text, c.error);
        // Text and number are checked apart because they do not match each other: the text is that
        // of EINVAL, while the number is EBADMSG.
        EXPECT_EQ(result.ok() ? 0 : result.error().errnum, c.error.empty() ? 0 : EBADMSG);
        if (result.ok()) {
            EXPECT_EQ(result.value(), c.id);
        }
    }
}

struct Recorder final : ReplySink {
    std::vector<Buffer> replies;
    // Copies the bytes, so that they can be compared after the datagram is gone;
    // PayloadHandedOverIntact passes a temporary.
    void onReply(Bytes payload) override { replies.emplace_back(payload.begin(), payload.end()); }
};

// One datagram and what processing it must leave behind. The defaults describe a datagram from the
// kernel that is accepted, hands over nothing and leaves the exchange open, so a case names only
// what differs. Designated initialisers have to follow the order of declaration, so moving a field
// breaks the table.
struct DatagramCase {
    const char* name = "";
    Buffer datagram = {};
    // Whether the address is a netlink one, then the sender's port id, where 0 is the kernel.
    Sender sender = {true, 0};
    std::string error = {}; // empty: no error
    int errnum = 0;
    // Payloads handed to the sink, also when the datagram fails later on: wrong_seq_after_reply
    // expects an error and 1.
    std::size_t replies = 0;
    // Whether this one datagram ended the exchange. A failure leaves it false, as do replies with
    // NLM_F_MULTI that no NLMSG_DONE follows.
    bool done = false;
    bool interrupted = false;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const DatagramCase& c, std::ostream* os) {
    *os << c.name;
}

// A link reply that belongs to the exchange unless an argument says otherwise. NLM_F_MULTI
// announces more messages, so such a reply leaves the exchange open; with flags 0 it is the whole
// answer and ends it, and what follows in the datagram is not handed over. The payload stays a
// link's even for RTM_NEWADDR, which does not matter where messages of another type are passed
// over.
Buffer reply(std::uint16_t flags = NLM_F_MULTI, std::uint32_t seq = kSeq,
             std::uint32_t port = kPort, std::uint16_t type = RTM_NEWLINK) {
    return nl::message(type, flags, seq, port, nl::linkPayload(1, 1));
}
// The payload is the dump's closing error code. None at all counts as success, as 0 does, but a
// payload of one byte is too short for a code and is malformed.
Buffer done(const Buffer& payload = {}) {
    return nl::message(NLMSG_DONE, NLM_F_MULTI, kSeq, kPort, payload);
}
// The payload starts with the error code, a negated errno value: -1 is reported as EPERM, and 0
// ends the exchange as an acknowledgement. An empty payload is malformed here, unlike in
// NLMSG_DONE. A code that is no negated errno is reported as EBADMSG with its negation in the
// text: 5 gives "errno -5", and INT32_MIN, whose negation does not fit 32 bits, gives "errno
// -2147483648".
Buffer errorMessage(const Buffer& payload) {
    return nl::message(NLMSG_ERROR, 0, kSeq, kPort, payload);
}

class DatagramTest : public testing::TestWithParam<DatagramCase> {};

// The cases pin down the order of the checks. The whole datagram is split into messages first, so
// malformed_second_message hands over nothing although its first message is sound. Then comes the
// sender's port id, and then, message by message, the sequence number before the message's own
// port id. A foreign port id or type passes over that message alone, while a foreign sequence
// number fails the exchange.
TEST_P(DatagramTest, Processing) {
    const DatagramCase& c = GetParam();
    // A fresh exchange for each case, so done and interrupted can only come from the datagram
    // under test. The last member is the type of reply waited for.
    ReplyExchange exchange{kSeq, kPort, RTM_NEWLINK};
    Recorder recorder;
    // Bytes left at the end that cannot hold a 16-byte header are dropped without an error, but
    // only after a first message: twelve of them behind a reply are ignored, while fifteen alone
    // are a short response.
    const Status status = processDatagram(c.datagram, c.sender, exchange, recorder);
    EXPECT_EQ(status.ok() ? std::string() : status.error().text, c.error);
    EXPECT_EQ(status.ok() ? 0 : status.error().errnum, c.errnum);
    EXPECT_EQ(recorder.replies.size(), c.replies);
    EXPECT_EQ(exchange.done, c.done);
    EXPECT_EQ(exchange.interrupted, c.interrupted);
}

// No prefix: the fixture names the cases, and ctest's lines stay short.
INSTANTIATE_TEST_SUITE_P(
    , DatagramTest,
    testing::Values(
        DatagramCase{.name = "not_from_netlink",
                     .datagram = reply(),
                     .sender = {false, 0},
                     .error = "Error converting to netlink sockaddr",
                     .errnum = ESRCH},
        DatagramCase{.name = "empty",
                     .datagram = {},
                     .error = "Got short response from netlink",
                     .errnum = EBADMSG},
        DatagramCase{.name = "fifteen_bytes",
                     .datagram = Buffer(15, 0),
                     .error = "Got short response from netlink",
                     .errnum = EBADMSG},
        DatagramCase{.name = "length_below_header",
                     .datagram = nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 15),
                     .error = "invalid argument",
                     .errnum = EBADMSG},
        DatagramCase{.name = "length_past_end",
                     .datagram = nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 21),
                     .error = "invalid argument",
                     .errnum = EBADMSG},
        DatagramCase{.name = "length_huge",
                     .datagram = nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 0xffffffff),
                     .error = "invalid argument",
                     .errnum = EBADMSG},
        DatagramCase{
            .name = "malformed_second_message",
            .datagram = nl::join({reply(), nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 4)}),
            .error = "invalid argument",
            .errnum = EBADMSG},
        DatagramCase{.name = "wrong_sender",
                     .datagram = reply(),
                     .sender = {true, 99},
                     .error = "Wrong sender portid 99, expected 0",
                     .errnum = ESRCH},
        // The split is checked before the sender.
        DatagramCase{.name = "wrong_sender_and_malformed",
                     .datagram = nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 3),
                     .sender = {true, 99},
                     .error = "invalid argument",
                     .errnum = EBADMSG},
        DatagramCase{.name = "wrong_seq",
                     .datagram = reply(NLM_F_MULTI, 8),
                     .error = "Wrong Seq nr 8, expected 7",
                     .errnum = EPROTO},
        // The sequence number is checked before the port id skips a message.
        DatagramCase{.name = "wrong_seq_of_another_socket",
                     .datagram = reply(NLM_F_MULTI, 8, kPort + 1),
                     .error = "Wrong Seq nr 8, expected 7",
                     .errnum = EPROTO},
        DatagramCase{.name = "wrong_seq_after_reply",
                     .datagram = nl::join({reply(), reply(NLM_F_MULTI, 4000000000u)}),
                     .error = "Wrong Seq nr 4000000000, expected 7",
                     .errnum = EPROTO,
                     .replies = 1},
        DatagramCase{.name = "other_socket_skipped",
                     .datagram = nl::join({reply(NLM_F_MULTI, kSeq, 1), reply()}),
                     .replies = 1},
        DatagramCase{.name = "other_socket_done_skipped",
                     .datagram = nl::join({nl::message(NLMSG_DONE, 0, kSeq, 1), reply()}),
                     .replies = 1},
        // Only the socket's own messages can mark its dump interrupted.
        DatagramCase{.name = "other_socket_interrupt_skipped",
                     .datagram = nl::join({reply(NLM_F_MULTI | NLM_F_DUMP_INTR, kSeq, kPort + 1),
                                           reply(), done()}),
                     .replies = 1,
                     .done = true},
        DatagramCase{.name = "interrupted",
                     .datagram = nl::join({reply(NLM_F_MULTI | NLM_F_DUMP_INTR), done()}),
                     .replies = 1,
                     .done = true,
                     .interrupted = true},
        DatagramCase{.name = "done_empty",
                     .datagram = nl::join({reply(), reply(), done()}),
                     .replies = 2,
                     .done = true},
        DatagramCase{
            .name = "done_ends_datagram", .datagram = nl::join({done(), reply()}), .done = true},
        DatagramCase{.name = "done_code_zero", .datagram = done(nl::i32(0)), .done = true},
        DatagramCase{.name = "done_with_code",
                     .datagram = done(nl::i32(-16)),
                     .error = "device or resource busy",
                     .errnum = EBUSY},
        DatagramCase{.name = "error_code",
                     .datagram = errorMessage(nl::i32(-1)),
                     .error = "operation not permitted",
                     .errnum = EPERM},
        DatagramCase{.name = "error_code_zero", .datagram = errorMessage(nl::i32(0)), .done = true},
        DatagramCase{.name = "error_code_unknown",
                     .datagram = errorMessage(nl::i32(-200)),
                     .error = "errno 200",
                     .errnum = 200},
        DatagramCase{.name = "error_code_min",
                     .datagram = errorMessage(nl::i32(INT32_MIN)),
                     .error = "errno -2147483648",
                     .errnum = EBADMSG},
        DatagramCase{.name = "error_code_positive",
                     .datagram = errorMessage(nl::i32(5)),
                     .error = "errno -5",
                     .errnum = EBADMSG},
        DatagramCase{.name = "done_code_positive",
                     .datagram = done(nl::i32(1)),
                     .error = "errno -1",
                     .errnum = EBADMSG},
        DatagramCase{.name = "error_payload_empty",
                     .datagram = errorMessage({}),
                     .error = "invalid argument",
                     .errnum = EBADMSG},
        DatagramCase{.name = "error_payload_short",
                     .datagram = errorMessage(nl::bytes({1, 2})),
                     .error = "invalid argument",
                     .errnum = EBADMSG},
        DatagramCase{.name = "done_payload_short",
                     .datagram = done(nl::bytes({0})),
                     .error = "invalid argument",
                     .errnum = EBADMSG},
        DatagramCase{.name = "other_type_ignored",
                     .datagram = nl::join({reply(0, kSeq, kPort, RTM_NEWADDR), reply()}),
                     .replies = 1},
        DatagramCase{.name = "single_reply_ends",
                     .datagram = nl::join({reply(0), reply()}),
                     .replies = 1,
                     .done = true},
        DatagramCase{
            .name = "more_to_come", .datagram = nl::join({reply(), reply()}), .replies = 2},
        DatagramCase{.name = "trailing_bytes_ignored",
                     .datagram = nl::join({reply(), Buffer(12, 0xff)}),
                     .replies = 1},
        // Seventeen bytes: rounded up to twenty, the missing padding reads as zero.
        DatagramCase{.name = "odd_length",
                     .datagram =
                         [] {
                             // The braces make a payload of one byte, 0xee, not one of 238 zeros,
                             // since a vector prefers its initializer-list constructor.
                             Buffer b = nl::message(RTM_NEWLINK, NLM_F_MULTI, kSeq, kPort, {0xee});
                             // message() has padded the 17 bytes to 20. Cutting the padding off
                             // leaves nlmsg_len equal to the size of the datagram, so the message
                             // itself is still whole.
                             b.resize(17);
                             return b;
                         }(),
                     .replies = 1}),
    [](const testing::TestParamInfo<DatagramCase>& p) { return std::string(p.param.name); });

TEST(Datagram, OddLengthDoneWithPayloadByte) {
    // nlmsg_len 17 in a 17-byte datagram: DONE with a one-byte payload.
    Buffer datagram = done(nl::bytes({0}));
    // Cuts off the three bytes of padding that done() added. Were padding taken for payload, the
    // four zero bytes would read as code 0 and end the exchange without an error; with one byte
    // the code is too short.
    datagram.resize(17);
    ReplyExchange exchange{kSeq, kPort, RTM_NEWLINK};
    Recorder recorder;
    const Status status = processDatagram(datagram, {true, 0}, exchange, recorder);
    // Fatal, because error() is read next and there is one only on failure.
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text, "invalid argument");
    EXPECT_EQ(status.error().errnum, EBADMSG);
}

TEST(Datagram, PayloadHandedOverIntact) {
    // The name attribute takes 9 bytes, padded to 12, so the payload is 28 bytes long and
    // message() adds no padding of its own that could blur the comparison below.
    const Buffer payload = nl::linkPayload(5, 1, nl::attr(IFLA_IFNAME, nl::cstring("eth0")));
    ReplyExchange exchange{kSeq, kPort, RTM_NEWLINK};
    Recorder recorder;
    ASSERT_TRUE(processDatagram(nl::message(RTM_NEWLINK, 0, kSeq, kPort, payload), {true, 0},
                                exchange, recorder)
                    .ok());
    ASSERT_EQ(recorder.replies.size(), 1u);
    // The sink gets what follows the 16-byte message header: the link header and the attributes
    // with their padding.
    EXPECT_EQ(recorder.replies[0], payload);
}

TEST(Datagram, LinkMessageLargerThan64KiBIsHandedOverWhole) {
    // 496 alternative names of 127 bytes, as `ip link property add` makes them.
    const Buffer name = nl::attr(IFLA_ALT_IFNAME, nl::cstring(std::string(127, 'a')));
    Buffer names;
    // The names add up to 65472 bytes, 65476 with the header of the list. That is close to the
    // 65535 that the 16-bit rta_len can hold: one name more would wrap the length and spoil the
    // message.
    for (int i = 0; i < 496; ++i)
        names.insert(names.end(), name.begin(), name.end());
    // No single attribute can pass 64 KiB, so the other ones help the message over it, to 69528
    // bytes with its header. The MTU stands behind all of that, beyond offset 65536, and is found
    // only if nothing was cut off or counted in 16 bits.
    const Buffer payload = nl::linkPayload(
        2, 0,
        nl::join({nl::attr(IFLA_IFNAME, nl::cstring("big")),
                  nl::attr(IFLA_PROP_LIST | NLA_F_NESTED, names),
                  nl::attr(IFLA_STATS64, Buffer(4000, 0)), nl::attr(IFLA_MTU, nl::u32(1500))}));
    const Buffer datagram = nl::join({nl::message(RTM_NEWLINK, NLM_F_MULTI, kSeq, kPort, payload),
                                      nl::message(NLMSG_DONE, NLM_F_MULTI, kSeq, kPort)});
    // Guards the premise of the test: a shorter datagram would pass without showing anything about
    // large ones.
    ASSERT_GT(datagram.size(), 65'536u);
    ReplyExchange exchange{kSeq, kPort, RTM_NEWLINK};
    LinkCollector selection;
    ASSERT_TRUE(processDatagram(datagram, {true, 0}, exchange, selection).ok());
    EXPECT_TRUE(exchange.done);
    // The collector keeps decoding failures to itself, so the status above says nothing of them.
    ASSERT_FALSE(selection.error);
    ASSERT_EQ(selection.records.size(), 1u);
    EXPECT_EQ(selection.records[0].name, "big");
    EXPECT_EQ(selection.records[0].mtu, 1500u);
}

// A payload without its message header, and the record or the error it must give. Fields left out
// of expected keep LinkRecord's defaults, so a case also checks that an absent attribute leaves
// its field alone.
struct LinkCase {
    const char* name = "";
    Buffer payload = {};
    std::string error = {}; // empty: no error
    LinkRecord expected = {};
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkDecodeTest : public testing::TestWithParam<LinkCase> {};

// Several payloads have a length just out of bounds. An attribute claiming 3 bytes is shorter than
// its own header; "x" with its NUL is padded to 8 bytes, so a claim of 9 runs past the end.
// Missing padding after the last attribute is no error, nor are three stray bytes, too few for
// another attribute header.
TEST_P(LinkDecodeTest, Decode) {
    const LinkCase& c = GetParam();
    const Result<LinkRecord> result = decodeLink(c.payload);
    // Fatal on a mismatch, because the lines below take error() or value() on the strength of it.
    ASSERT_EQ(result.ok() ? std::string() : result.error().text, c.error);
    if (!c.error.empty()) {
        EXPECT_EQ(result.error().errnum, EBADMSG);
        return;
    }
    const LinkRecord& got = result.value();
    EXPECT_EQ(got.index, c.expected.index);
    // Up is the lowest flag bit, IFF_UP: set in 0x1043 and 0x9, not in 0x2.
    EXPECT_EQ(got.up, c.expected.up);
    // The last byte is dropped whether or not it is a NUL: "eth0" without one gives "eth". An
    // empty value has no byte to drop and is an error, for the kind as for the name.
    EXPECT_EQ(got.name, c.expected.name);
    // Raw bytes, not text, and not bound to a length of six: an address of one byte is kept as one
    // byte.
    EXPECT_EQ(got.hardwareAddress, c.expected.hardwareAddress);
    EXPECT_EQ(got.mtu, c.expected.mtu);
    EXPECT_EQ(got.parentIndex, c.expected.parentIndex);
    // Comes from an attribute nested in IFLA_LINKINFO. Link information without a kind leaves the
    // default, but a malformed attribute inside it fails the whole link.
    EXPECT_EQ(got.kind, c.expected.kind);
    EXPECT_EQ(got.linkNetnsId, c.expected.linkNetnsId);
}

// Holds a zero byte, so the expected string in the table needs its length, 6; taken as a plain C
// string it would end after two bytes.
const Buffer kMac = nl::bytes({0x52, 0x54, 0x00, 0x12, 0x34, 0x56});
// A nested attribute counts its content with the padding: the inner one is 9 bytes long, padded to
// 12, which makes the outer length 16.
const Buffer kVethInfo = nl::attr(IFLA_LINKINFO, nl::attr(IFLA_INFO_KIND, nl::cstring("veth")));

// No prefix: the fixture names the cases, and ctest's lines stay short.
INSTANTIATE_TEST_SUITE_P(
    , LinkDecodeTest,
    testing::Values(
        LinkCase{
            .name = "full",
            .payload = nl::linkPayload(7, 0x1043,
                                       nl::join({nl::attr(IFLA_IFNAME, nl::cstring("veth0")),
                                                 nl::attr(IFLA_ADDRESS, kMac),
                                                 nl::attr(IFLA_MTU, nl::u32(1500)),
                                                 nl::attr(IFLA_LINK, nl::u32(8)), kVethInfo})),
            .expected = LinkRecord{.index = 7,
                                   .up = true,
                                   .name = "veth0",
                                   .hardwareAddress = std::string("\x52\x54\x00\x12\x34\x56", 6),
                                   .mtu = 1500,
                                   .parentIndex = 8,
                                   .kind = "veth"}},
        LinkCase{.name = "peer_in_another_namespace",
                 .payload = nl::linkPayload(2, 0,
                                            nl::join({nl::attr(IFLA_LINK, nl::u32(2)),
                                                      nl::attr(IFLA_LINK_NETNSID, nl::i32(0)),
                                                      kVethInfo})),
                 .expected =
                     [] {
                         // Parent and link have the same index, 2, without being the same link:
                         // the parent's index counts in the namespace that IFLA_LINK_NETNSID
                         // names.
                         LinkRecord link = LinkRecord{.index = 2, .parentIndex = 2, .kind = "veth"};
                         // 0 is an ordinary namespace id and has to be told apart from having
                         // none.
                         link.linkNetnsId = 0;
                         return link;
                     }()},
        LinkCase{
            .name = "short_link_netnsid",
            .payload = nl::linkPayload(2, 0, nl::attr(IFLA_LINK_NETNSID, nl::bytes({1, 2, 3}))),
            .error = "invalid argument"},
        LinkCase{.name = "only_header",
                 .payload = nl::linkPayload(3, 0x2),
                 .expected = LinkRecord{.index = 3}},
        LinkCase{.name = "all_zero_address",
                 .payload = nl::linkPayload(1, 0x9,
                                            nl::join({nl::attr(IFLA_IFNAME, nl::cstring("lo")),
                                                      nl::attr(IFLA_ADDRESS, Buffer(6, 0))})),
                 .expected = LinkRecord{.index = 1, .up = true, .name = "lo"}},
        // Only an address of zeros alone is absent: a leading zero byte is not.
        LinkCase{
            .name = "address_with_leading_zero_byte",
            .payload = nl::linkPayload(
                2, 0, nl::attr(IFLA_ADDRESS, nl::bytes({0x00, 0x16, 0x3e, 0x01, 0x02, 0x03}))),
            .expected = LinkRecord{.index = 2,
                                   .hardwareAddress = std::string("\x00\x16\x3e\x01\x02\x03", 6)}},
        LinkCase{.name = "name_without_nul_loses_last_byte",
                 .payload = nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, nl::text("eth0"))),
                 .expected = LinkRecord{.index = 2, .name = "eth"}},
        LinkCase{
            .name = "percent_and_escape_kept",
            .payload = nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, nl::cstring("a%s\x1b[31m"))),
            .expected = LinkRecord{.index = 2, .name = "a%s\x1b[31m"}},
        LinkCase{.name = "linkinfo_without_kind",
                 .payload = nl::linkPayload(
                     2, 0, nl::attr(IFLA_LINKINFO, nl::attr(IFLA_INFO_DATA, nl::u32(0)))),
                 .expected = LinkRecord{.index = 2}},
        LinkCase{.name = "negative_index",
                 .payload = nl::linkPayload(-5, 0),
                 .expected = LinkRecord{.index = -5}},
        LinkCase{.name = "trailing_three_bytes_ignored",
                 .payload = nl::join({nl::linkPayload(2, 0, nl::attr(IFLA_MTU, nl::u32(9000))),
                                      nl::bytes({1, 2, 3})}),
                 .expected = LinkRecord{.index = 2, .mtu = 9000}},
        LinkCase{
            .name = "last_attribute_padding_missing",
            .payload = nl::join({nl::linkPayload(2, 0), nl::u16(5), nl::u16(1), nl::bytes({0xaa})}),
            .expected = LinkRecord{.index = 2, .hardwareAddress = "\xaa"}},
        LinkCase{.name = "unknown_attributes_skipped",
                 .payload = nl::linkPayload(2, 0,
                                            nl::join({nl::attr(kNoSuchAttribute, Buffer(9, 1)),
                                                      nl::attr(IFLA_MTU, nl::u32(1280))})),
                 .expected = LinkRecord{.index = 2, .mtu = 1280}},
        LinkCase{.name = "header_short", .payload = Buffer(15, 0), .error = "invalid argument"},
        LinkCase{.name = "empty", .payload = {}, .error = "invalid argument"},
        LinkCase{.name = "attribute_length_below_four",
                 .payload = nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, {}, 3)),
                 .error = "invalid argument"},
        LinkCase{.name = "attribute_length_past_end",
                 .payload = nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, nl::cstring("x"), 9)),
                 .error = "invalid argument"},
        LinkCase{.name = "empty_name",
                 .payload = nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, {})),
                 .error = "invalid argument"},
        LinkCase{.name = "short_mtu",
                 .payload = nl::linkPayload(2, 0, nl::attr(IFLA_MTU, nl::bytes({1, 2}))),
                 .error = "invalid argument"},
        LinkCase{.name = "short_parent",
                 .payload = nl::linkPayload(2, 0, nl::attr(IFLA_LINK, nl::bytes({1}))),
                 .error = "invalid argument"},
        LinkCase{
            .name = "empty_kind",
            .payload = nl::linkPayload(2, 0, nl::attr(IFLA_LINKINFO, nl::attr(IFLA_INFO_KIND, {}))),
            .error = "invalid argument"},
        LinkCase{.name = "malformed_nested",
                 .payload = nl::linkPayload(
                     2, 0, nl::attr(IFLA_LINKINFO, nl::join({nl::u16(2), nl::u16(1)}))),
                 .error = "invalid argument"}),
    [](const testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.name); });

// A payload without its message header, and what decoding and printing it must give. When error is
// set, text is not compared.
struct AddressCase {
    const char* name = "";
    Buffer payload = {};
    std::string error = {}; // empty: no error
    std::string text = {};
    // Family and link index are expected in the record and also serve as the selection in the
    // matching checks. The defaults, AF_INET and link 4, therefore have to agree with the payload
    // even where decoding fails behind the header.
    std::uint8_t family = 2;
    std::uint32_t linkIndex = 4;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressDecodeTest : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressDecodeTest, Decode) {
    const AddressCase& c = GetParam();
    const Result<AddressRecord> result = decodeAddress(c.payload);
    // addressWellFormed has to give the same verdict as the decoder for each payload. An address
    // that is merely unusable, such as one with a prefix of 33 or a value of five bytes, counts as
    // well formed: it decodes, and only its text is "<nil>".
    EXPECT_EQ(addressWellFormed(c.payload), c.error.empty());
    ASSERT_EQ(result.ok() ? std::string() : result.error().text, c.error);
    // Matching needs no more than the 8-byte address header, which holds family and index. So
    // malformed_attribute matches although it does not decode, and the 7 bytes of header_short
    // match nothing.
    EXPECT_EQ(addressReplyMatches(c.payload, c.family, c.linkIndex), c.payload.size() >= 8);
    EXPECT_FALSE(addressReplyMatches(c.payload, c.family, c.linkIndex + 1));
    if (!c.error.empty()) {
        EXPECT_EQ(result.error().errnum, EBADMSG);
        return;
    }
    EXPECT_EQ(addressText(result.value()), c.text);
    EXPECT_EQ(result.value().family, c.family);
    EXPECT_EQ(result.value().linkIndex, c.linkIndex);
}

// The bytes go out in the order they are written, which is network order. nl::u32 would put them
// in host order and turn the address round on a little-endian machine.
Buffer v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return nl::bytes({a, b, c, d});
}
const Buffer kV6 = nl::bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

// No prefix: the fixture names the cases, and ctest's lines stay short.
INSTANTIATE_TEST_SUITE_P(
    , AddressDecodeTest,
    testing::Values(
        AddressCase{
            .name = "host_bits_kept",
            .payload = nl::addressPayload(AF_INET, 24, 4,
                                          nl::join({nl::attr(IFA_ADDRESS, v4(192, 168, 1, 10)),
                                                    nl::attr(IFA_LOCAL, v4(192, 168, 1, 10))})),
            .text = "192.168.1.10/24"},
        AddressCase{.name = "p2p_prints_own_address_as_host",
                    .payload = nl::addressPayload(AF_INET, 24, 4,
                                                  nl::join({nl::attr(IFA_ADDRESS, v4(10, 0, 0, 2)),
                                                            nl::attr(IFA_LOCAL, v4(10, 0, 0, 1))})),
                    .text = "10.0.0.1/32"},
        AddressCase{
            .name = "address_only",
            .payload = nl::addressPayload(AF_INET, 8, 4, nl::attr(IFA_ADDRESS, v4(127, 0, 0, 1))),
            .text = "127.0.0.1/8"},
        AddressCase{
            .name = "local_only",
            .payload = nl::addressPayload(AF_INET, 8, 4, nl::attr(IFA_LOCAL, v4(10, 1, 2, 3))),
            .text = "10.1.2.3/32"},
        AddressCase{
            .name = "prefix_zero",
            .payload = nl::addressPayload(AF_INET, 0, 4, nl::attr(IFA_ADDRESS, v4(0, 0, 0, 0))),
            .text = "0.0.0.0/0"},
        AddressCase{
            .name = "prefix_too_long",
            .payload = nl::addressPayload(AF_INET, 33, 4, nl::attr(IFA_ADDRESS, v4(10, 0, 0, 1))),
            .text = "<nil>"},
        AddressCase{.name = "no_address",
                    .payload = nl::addressPayload(AF_INET, 24, 4, nl::attr(IFA_FLAGS, nl::u32(0))),
                    .text = "<nil>"},
        AddressCase{.name = "odd_address_size",
                    .payload = nl::addressPayload(
                        AF_INET, 24, 4, nl::attr(IFA_ADDRESS, nl::bytes({1, 2, 3, 4, 5}))),
                    .text = "<nil>"},
        // Other families keep IFA_LOCAL whenever it is present.
        AddressCase{.name = "ipv6",
                    .payload = nl::addressPayload(AF_INET6, 64, 4,
                                                  nl::join({nl::attr(IFA_ADDRESS, kV6),
                                                            nl::attr(IFA_LOCAL, kV6)})),
                    .text = "2001:db8::1/128",
                    .family = 10},
        AddressCase{.name = "ipv6_address_only",
                    .payload = nl::addressPayload(AF_INET6, 64, 9, nl::attr(IFA_ADDRESS, kV6)),
                    .text = "2001:db8::1/64",
                    .family = 10,
                    .linkIndex = 9},
        AddressCase{.name = "header_short",
                    .payload = Buffer(7, 0),
                    .error = "invalid argument",
                    .text = ""},
        AddressCase{
            .name = "malformed_attribute",
            .payload = nl::addressPayload(AF_INET, 24, 4, nl::join({nl::u16(2), nl::u16(1)})),
            .error = "invalid argument",
            .text = ""}),
    [](const testing::TestParamInfo<AddressCase>& p) { return std::string(p.param.name); });

// On a socket in the address group, the kernel's notifications of changes
// come between the dump's replies, with the sequence number and port id of
// whoever made the change. They are handed to the sink, which tells whether
// they concern its link; the dump's own replies are checked as ever.
TEST(SubscribedDatagram, NotificationsAreToldApartFromReplies) {
    // Builds an address message that names a link in its 8-byte header. The address in it is the
    // same each time, since the cases turn on type, flags, sequence number, port id and link only.
    const auto address = [](std::uint16_t type, std::uint16_t flags, std::uint32_t seq,
                            std::uint32_t port, std::uint32_t index) {
        return nl::message(
            type, flags, seq, port,
            nl::addressPayload(AF_INET, 32, index, nl::attr(IFA_LOCAL, v4(10, 9, 9, 9))));
    };
    // The writer's own sequence number and port id; 0 and 0 for a change
    // the kernel makes itself (a lifetime that ran out).
    const Buffer forLink = address(RTM_NEWADDR, 0, 31, 555, 4);
    const Buffer removedFromLink = address(RTM_DELADDR, 0, 0, 0, 4);
    // Link 5 is not the one selected, so this change must leave touched false.
    const Buffer forOther = address(RTM_DELADDR, 0, 31, 555, 5);
    // The payload stops before the link index, which starts at offset 4. It may concern the link
    // for all that can be told, so it counts as touching it.
    const Buffer tooShort = nl::message(RTM_NEWADDR, 0, 31, 555, nl::bytes({2, 32, 0, 0}));
    const Sender kKernel = {true, 0};
    // NLM_F_MULTI is what marks this as the dump's own; the notifications above, of the same type
    // or RTM_DELADDR, come without it.
    const Buffer replyOfLink = address(RTM_NEWADDR, NLM_F_MULTI, kSeq, kPort, 4);
    // Rows may stop early: the members after sender have defaults that mean no error, nothing
    // touched and no record.
    const struct {
        const char* name;
        Buffer datagram;
        bool subscribed;
        Sender sender = {true, 0};
        std::string error = {};
        int errnum = 0;
        // Set in doubt as well: by a change of the link, by a notification too short to tell, and
        // by both datagrams that reach a subscribed socket from another port.
        bool touched = false;
        std::size_t records = 0;
    } cases[] = {
        {"a change of the link", nl::join({replyOfLink, forLink}), true, kKernel, "", 0, true, 1},
        {"an address removed from the link by the kernel", removedFromLink, true, kKernel, "", 0,
         true},
        {"a change of another link", nl::join({forOther, replyOfLink}), true, kKernel, "", 0, false,
         1},
        {"too short to name a link", tooShort, true, kKernel, "", 0, true},
        // Without the group nothing is taken for a notification.
        {"unsubscribed", forLink, false, kKernel, "Wrong Seq nr 31, expected 7", EPROTO},
        // A reply with NLM_F_MULTI is the dump's, and checked as such.
        {"a reply with another sequence number", address(RTM_NEWADDR, NLM_F_MULTI, 31, 555, 4),
         true, kKernel, "Wrong Seq nr 31, expected 7", EPROTO},
        // Another port can reach the socket only by multicast: nothing it
        // sends is read, malformed or not, and it fails nothing.
        {"another port", replyOfLink, true, {true, 99}, "", 0, true},
        {"another port, malformed", Buffer(3, 0xff), true, {true, 99}, "", 0, true},
        {"another port, unsubscribed",
         replyOfLink,
         false,
         {true, 99},
         "Wrong sender portid 99, expected 0",
         ESRCH},
    };
    for (const auto& c : cases) {
        AddressSelection selection(4, AF_INET);
        ReplyExchange exchange{kSeq, kPort, RTM_NEWADDR};
        // Has to be set before the datagram is processed. It lets messages without NLM_F_MULTI,
        // and datagrams from another port, be taken for notifications; left false, the same bytes
        // fail with a wrong sequence number or a wrong sender.
        exchange.subscribed = c.subscribed;
        const Status status = processDatagram(c.datagram, c.sender, exchange, selection);
        EXPECT_EQ(status.ok() ? std::string() : status.error().text, c.error) << c.name;
        EXPECT_EQ(status.ok() ? 0 : status.error().errnum, c.errnum) << c.name;
        EXPECT_EQ(exchange.touched, c.touched) << c.name;
        // Notifications are not recorded: in "a change of the link" the datagram holds two
        // messages for link 4, and only the reply becomes a record.
        EXPECT_EQ(selection.records.size(), c.records) << c.name;
        // A message without NLM_F_MULTI would end the exchange if it were taken for a reply; a
        // notification must not.
        EXPECT_FALSE(exchange.done) << c.name;
    }
}

// A barrier's answer matters only by when it comes: an error ends it as
// the link's record does, where it fails any other exchange.
TEST(SubscribedDatagram, AnyAnswerEndsABarrier) {
    for (const bool isBarrier : {false, true}) {
        Recorder recorder;
        ReplyExchange exchange{kSeq, kPort, RTM_NEWLINK};
        // Both rounds are subscribed and get the same bytes, so the barrier flag is the only
        // difference.
        exchange.subscribed = true;
        exchange.barrier = isBarrier;
        const Status status =
            processDatagram(errorMessage(nl::i32(-ENODEV)), {true, 0}, exchange, recorder);
        // Without the flag the error fails the exchange and leaves it open. With it the same
        // ENODEV counts as the awaited answer: the status is ok and the exchange is done.
        EXPECT_EQ(status.ok(), isBarrier);
        EXPECT_EQ(exchange.done, isBarrier);
    }
}

TEST(AddressSelection, KeepsLinkAndFamilyInOrderUntilAFailure) {
    AddressSelection selection(4, 2);
    // The last byte of the address numbers the replies, so the final checks can tell which ones
    // were kept.
    const auto address = [](std::uint8_t family, std::uint32_t index, std::uint8_t last) {
        return nl::addressPayload(family, 24, index, nl::attr(IFA_ADDRESS, v4(10, 0, 0, last)));
    };
    selection.onReply(address(2, 4, 1));
    selection.onReply(address(2, 5, 2)); // another link
    selection.onReply(
        nl::addressPayload(AF_INET6, 64, 4, nl::attr(IFA_ADDRESS, kV6))); // another family
    selection.onReply(address(2, 4, 3));
    // Replies for another link or family are passed over and are no failure.
    EXPECT_FALSE(selection.error);
    // A malformed reply fails the listing even when it is of another link.
    selection.onReply(nl::addressPayload(AF_INET, 24, 9, nl::join({nl::u16(2), nl::u16(1)})));
    // Matches link and family, but comes after the failure and must not be kept.
    selection.onReply(address(2, 4, 4));
    ASSERT_TRUE(selection.error);
    EXPECT_EQ(selection.error->text, "invalid argument");
    EXPECT_EQ(selection.error->errnum, EBADMSG);
    // The two matching replies from before the failure remain. The records may thus hold only a
    // part of the list, so error has to be looked at before they are used.
    ASSERT_EQ(selection.records.size(), 2u);
    EXPECT_EQ(addressText(selection.records[0]), "10.0.0.1/24");
    EXPECT_EQ(addressText(selection.records[1]), "10.0.0.3/24");
}

// The datagrams of one address dump, as the kernel would cut them: "|"
// between datagrams, "L" an address of link 4, "o" one of another link, "D"
// the dump's NLMSG_DONE, "A" an acknowledgement (NLMSG_ERROR with code 0);
// "!" puts the interrupted mark on the datagram's first message, as the
// kernel does on a pass that finds something changed. Each datagram goes
// through processDatagram, as a read would bring it.
AddressSelection selectFrom(std::string_view layout) {
    // One selection and one exchange serve all datagrams of the layout, as the verdict on a pass
    // depends on what came in the others.
    AddressSelection selection(4, AF_INET);
    ReplyExchange exchange{kSeq, kPort, RTM_NEWADDR};
    // Raised before each address, so no two records of a layout are alike.
    std::uint8_t last = 0;
    std::size_t start = 0;
    // Stops at the message that finishes the exchange, or after the last piece, when start is one
    // past layout.size(). An empty piece would still make a datagram, and processDatagram refuses
    // an empty one, so layouts should have none.
    while (!exchange.done && start <= layout.size()) {
        // find gives npos for the last piece, and min turns that into the end of the layout. For
        // "oL|LoD" the pieces run from 0 to 2 and from 3 to 6.
        const std::size_t end = std::min(layout.find('|', start), layout.size());
        Buffer datagram;
        // Waits for the next message and is cleared once that is built, so "!LoD" marks the L
        // alone. An acknowledgement is built without it.
        std::uint16_t mark = 0;
        for (const char c : layout.substr(start, end - start)) {
            if (c == '!') {
                mark = NLM_F_DUMP_INTR;
                continue;
            }
            Buffer message;
            if (c == 'D')
                message = nl::message(NLMSG_DONE, NLM_F_MULTI | mark, kSeq, kPort, nl::i32(0));
            else if (c == 'A')
                message = errorMessage(nl::i32(0));
            else
                message =
                    nl::message(RTM_NEWADDR, NLM_F_MULTI | mark, kSeq, kPort,
                                nl::addressPayload(AF_INET, 24, c == 'L' ? 4 : 5,
                                                   nl::attr(IFA_ADDRESS, v4(10, 0, 0, ++last))));
            mark = 0;
            datagram.insert(datagram.end(), message.begin(), message.end());
        }
        // A non-fatal check, since googletest's fatal ones work only in functions that return
        // void.
        EXPECT_TRUE(processDatagram(datagram, {true, 0}, exchange, selection).ok()) << layout;
        start = end + 1;
    }
    return selection;
}

// Each datagram is one pass of the kernel's walk, and every pass but the
// first starts from a position it saved, possibly inside the link's list. A
// run with something of the same pass on both sides was walked from the
// list's start to its end in that pass, whatever the marks; at a boundary
// where a pass may have resumed inside or at the link's list, the pass after
// it must have found nothing changed.
TEST(AddressSelection, VouchesOnlyIfNoPassCanResumeInsideIt) {
    const struct {
        std::string_view layout;
        // True if the records may be taken for the link's whole list. In "oL|LoD" the second pass
        // may have resumed inside that list, but it carries no mark, so the two halves fit
        // together. In "oL|!LoD" the mark says that something changed, and an address may have
        // been missed or seen twice.
        bool vouched;
        // Printed when a case fails; nothing is compared with it.
        const char* why;
    } cases[] = {
        {"oLLo|oD", true, "between two other links' addresses"},
        {"LLo|oD", true, "at the start of the dump's first datagram"},
        {"oLLD", true, "followed by the dump's end in the same datagram"},
        {"LD", true, "the whole dump one datagram"},
        {"!oo|!oLLo|!oD", true, "inside one datagram, whatever the marks"},
        {"oo|LLo|D", true, "at the start of a later datagram found unchanged"},
        {"oo|!LLo|D", false, "at the start of a later datagram found changed"},
        {"oLL|oD", true, "at a datagram's end, the next found unchanged"},
        {"oLL|!oD", false, "at a datagram's end, the next found changed"},
        {"oLL|D", true, "at a datagram's end, the dump's end unmarked in the next"},
        {"oLL|!D", false, "at a datagram's end, the dump's end marked in the next"},
        {"oL|LoD", true, "split over two datagrams, the second found unchanged"},
        {"oL|!LoD", false, "split over two datagrams, the second found changed"},
        {"oL|L|LoD", true, "over three datagrams, none found changed"},
        {"oL|L|!LoD", false, "over three datagrams, the third found changed"},
        {"!oLo|!oD", true, "marks only where the link's list was not resumed"},
        {"o|!oL|LoD", true, "a mark before the passes at the link"},
        // The generation can be counted after the list has changed, so that
        // a later pass carries the mark for a change that one at the link
        // read.
        {"oL|Lo|!oD", false, "a mark after the passes at the link"},
        {"oo|Lo|!oD", false, "a mark after a run that begins a datagram"},
        {"oLoLoD", false, "two runs in one datagram"},
        {"oLo|oLoD", false, "two runs in two datagrams: a resumed pass came to the link again"},
        {"oo|oD", false, "no address of the link: it may have been passed over"},
        {"oLLA", false, "an acknowledgement is not the dump's end"},
    };
    for (const auto& c : cases) {
        const AddressSelection selection = selectFrom(c.layout);
        // Rules out that a refusal to vouch comes from a reply that failed to decode.
        EXPECT_FALSE(selection.error) << c.layout;
        // False does not say that addresses are missing, only that the dump gives no proof of a
        // complete list: "oLLA" holds the same replies as "oLLD" and is refused for its ending
        // alone.
        EXPECT_EQ(selection.vouchesForLink(), c.vouched) << c.layout << ": " << c.why;
    }
}

TEST(LinkCollector, StopsAtTheFirstReplyThatFailsToDecode) {
    // Takes no link or family to select by, unlike AddressSelection.
    LinkCollector selection;
    selection.onReply(nl::linkPayload(1, 1, nl::attr(IFLA_IFNAME, nl::cstring("lo"))));
    // Eight bytes are too few for the 16-byte link header, so this reply cannot be decoded.
    selection.onReply(Buffer(8, 0));
    // Sound on its own, but it follows the failure, so it must neither be kept nor clear the
    // error.
    selection.onReply(nl::linkPayload(2, 1, nl::attr(IFLA_IFNAME, nl::cstring("eth0"))));
    ASSERT_TRUE(selection.error);
    EXPECT_EQ(selection.error->text, "invalid argument");
    EXPECT_EQ(selection.error->errnum, EBADMSG);
    ASSERT_EQ(selection.records.size(), 1u);
    EXPECT_EQ(selection.records[0].name, "lo");
}

TEST(HardwareAddressText, Forms) {
    // No bytes give no text, not a lone separator.
    EXPECT_EQ(hardwareAddressText(""), "");
    // The length is given because the bytes include a zero, at which a C string would end.
    EXPECT_EQ(hardwareAddressText(std::string("\x52\x54\x00\x12\x34\x56", 6)), "52:54:00:12:34:56");
    // Each byte gives two digits, 00 included. Where char is signed, 0xff is a negative value, so
    // the bytes have to be formatted as unsigned.
    EXPECT_EQ(hardwareAddressText(std::string("\xff\x00", 2)), "ff:00");
    // The length is not fixed at six: 20 bytes give 20 pairs and 19 colons, 59 characters in all.
    EXPECT_EQ(hardwareAddressText(std::string(20, '\xab')),
              "ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab");
}

} // namespace
