#include "kernel/netlink.h"

#include <gtest/gtest.h>

#include "netlink_builder.h"

#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/net_namespace.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace {

using nl::Buffer;

constexpr std::uint32_t kSeq = 7;
constexpr std::uint32_t kPort = 4242;
// An attribute type that the decoding has no use for.
constexpr std::uint16_t kNoSuchAttribute = 200;

TEST(Requests, LinkDumpBytes) {
    const auto request = linkDumpRequest(0x01020304);
    const Buffer expected =
        nl::join({nl::u32(40), nl::u16(18), nl::u16(0x0301), nl::u32(0x01020304), nl::u32(0),
                  nl::bytes({0, 0, 0, 0}), nl::u32(0), nl::u32(0), nl::u32(0), nl::u16(8),
                  nl::u16(29), nl::u32(1)});
    EXPECT_EQ(Buffer(request.begin(), request.end()), expected);
}

TEST(Requests, AddressDumpBytes) {
    const auto request = addressDumpRequest(9, 2);
    const Buffer expected = nl::join({nl::u32(24), nl::u16(22), nl::u16(0x0301), nl::u32(9),
                                      nl::u32(0), nl::bytes({2, 0, 0, 0}), nl::u32(0)});
    EXPECT_EQ(Buffer(request.begin(), request.end()), expected);
}

TEST(Requests, NamespaceIdBytes) {
    const auto request = namespaceIdRequest(5, 17);
    const Buffer expected =
        nl::join({nl::u32(28), nl::u16(90), nl::u16(0x0001), nl::u32(5), nl::u32(0),
                  nl::bytes({0, 0, 0, 0}), nl::u16(8), nl::u16(3), nl::i32(17)});
    EXPECT_EQ(Buffer(request.begin(), request.end()), expected);
}

TEST(NamespaceId, Decode) {
    const Buffer header = nl::bytes({0, 0, 0, 0});
    struct {
        Buffer payload;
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
        EXPECT_EQ(result.ok() ? std::string() : result.error->text, c.error);
        if (result.ok()) {
            EXPECT_EQ(result.value, c.id);
        }
    }
}

struct Recorder final : ReplySink {
    std::vector<Buffer> replies;
    void onReply(Bytes payload) override { replies.emplace_back(payload.begin(), payload.end()); }
};

struct DatagramCase {
    const char* name;
    Buffer datagram;
    Sender sender = {true, 0};
    std::string error; // empty: no error
    std::size_t replies = 0;
    bool done = false;
    bool interrupted = false;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const DatagramCase& c, std::ostream* os) {
    *os << c.name;
}

Buffer reply(std::uint16_t flags = NLM_F_MULTI, std::uint32_t seq = kSeq,
             std::uint32_t port = kPort, std::uint16_t type = RTM_NEWLINK) {
    return nl::message(type, flags, seq, port, nl::linkPayload(1, 1));
}
Buffer done(const Buffer& payload = {}) {
    return nl::message(NLMSG_DONE, NLM_F_MULTI, kSeq, kPort, payload);
}
Buffer errorMessage(const Buffer& payload) {
    return nl::message(NLMSG_ERROR, 0, kSeq, kPort, payload);
}

class DatagramTest : public testing::TestWithParam<DatagramCase> {};

TEST_P(DatagramTest, Processing) {
    const DatagramCase& c = GetParam();
    DumpExchange exchange{kSeq, kPort, RTM_NEWLINK};
    Recorder recorder;
    const Status status = processDatagram(c.datagram, c.sender, exchange, recorder);
    EXPECT_EQ(status.ok() ? std::string() : status.error->text, c.error);
    EXPECT_EQ(recorder.replies.size(), c.replies);
    EXPECT_EQ(exchange.done, c.done);
    EXPECT_EQ(exchange.interrupted, c.interrupted);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DatagramTest,
    testing::
        Values(DatagramCase{"not_from_netlink",
                            reply(),
                            {false, 0},
                            "Error converting to netlink sockaddr"},
               DatagramCase{"empty", {}, {true, 0}, "Got short response from netlink"},
               DatagramCase{
                   "fifteen_bytes", Buffer(15, 0), {true, 0}, "Got short response from netlink"},
               DatagramCase{"length_below_header",
                            nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 15),
                            {true, 0},
                            "invalid argument"},
               DatagramCase{"length_past_end",
                            nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 21),
                            {true, 0},
                            "invalid argument"},
               DatagramCase{"length_huge",
                            nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 0xffffffff),
                            {true, 0},
                            "invalid argument"},
               DatagramCase{"malformed_second_message",
                            nl::join({reply(), nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 4)}),
                            {true, 0},
                            "invalid argument"},
               DatagramCase{
                   "wrong_sender", reply(), {true, 99}, "Wrong sender portid 99, expected 0"},
               // The split is checked before the sender.
               DatagramCase{"wrong_sender_and_malformed",
                            nl::message(RTM_NEWLINK, 0, kSeq, kPort, {}, 3),
                            {true, 99},
                            "invalid argument"},
               DatagramCase{
                   "wrong_seq", reply(NLM_F_MULTI, 8), {true, 0}, "Wrong Seq nr 8, expected 7"},
               // The sequence number is checked before the port id skips a message.
               DatagramCase{"wrong_seq_of_another_socket",
                            reply(NLM_F_MULTI, 8, kPort + 1),
                            {true, 0},
                            "Wrong Seq nr 8, expected 7"},
               DatagramCase{"wrong_seq_after_reply",
                            nl::join({reply(), reply(NLM_F_MULTI, 4000000000u)}),
                            {true, 0},
                            "Wrong Seq nr 4000000000, expected 7",
                            1},
               DatagramCase{"other_socket_skipped",
                            nl::join({reply(NLM_F_MULTI, kSeq, 1), reply()}),
                            {true, 0},
                            "",
                            1},
               DatagramCase{"other_socket_done_skipped",
                            nl::join({nl::message(NLMSG_DONE, 0, kSeq, 1), reply()}),
                            {true, 0},
                            "",
                            1},
               DatagramCase{"interrupted",
                            nl::join({reply(NLM_F_MULTI | NLM_F_DUMP_INTR), done()}),
                            {true, 0},
                            "",
                            1,
                            true,
                            true},
               DatagramCase{"done_empty",
                            nl::join({reply(), reply(), done()}),
                            {true, 0},
                            "",
                            2,
                            true},
               DatagramCase{
                   "done_ends_datagram", nl::join({done(), reply()}), {true, 0}, "", 0, true},
               DatagramCase{"done_code_zero", done(nl::i32(0)), {true, 0}, "", 0, true},
               DatagramCase{
                   "done_with_code", done(nl::i32(-16)), {true, 0}, "device or resource busy"},
               DatagramCase{"error_code",
                            errorMessage(nl::i32(-1)),
                            {true, 0},
                            "operation not permitted"},
               DatagramCase{"error_code_zero", errorMessage(nl::i32(0)), {true, 0}, "", 0, true},
               DatagramCase{
                   "error_code_unknown", errorMessage(nl::i32(-200)), {true, 0}, "errno 200"},
               DatagramCase{"error_code_min",
                            errorMessage(nl::i32(INT32_MIN)),
                            {true, 0},
                            "errno -2147483648"},
               DatagramCase{"error_payload_short",
                            errorMessage(nl::bytes({1, 2})),
                            {true, 0},
                            "invalid argument"},
               DatagramCase{
                   "done_payload_short", done(nl::bytes({0})), {true, 0}, "invalid argument"},
               DatagramCase{"other_type_ignored",
                            nl::join({reply(0, kSeq, kPort, RTM_NEWADDR), reply()}),
                            {true, 0},
                            "",
                            1},
               DatagramCase{
                   "single_reply_ends", nl::join({reply(0), reply()}), {true, 0}, "", 1, true},
               DatagramCase{"more_to_come", nl::join({reply(), reply()}), {true, 0}, "", 2},
               DatagramCase{"trailing_bytes_ignored",
                            nl::join({reply(), Buffer(12, 0xff)}),
                            {true, 0},
                            "",
                            1},
               // Seventeen bytes: rounded up to twenty, the missing padding reads as zero.
               DatagramCase{
                   "odd_length",
                   [] {
                       Buffer b = nl::message(RTM_NEWLINK, NLM_F_MULTI, kSeq, kPort, {0xee});
                       b.resize(17);
                       return b;
                   }(),
                   {true, 0},
                   "",
                   1}),
    [](const testing::TestParamInfo<DatagramCase>& p) { return std::string(p.param.name); });

TEST(Datagram, OddLengthDoneWithPayloadByte) {
    // nlmsg_len 17 in a 17-byte datagram: DONE with a one-byte payload.
    Buffer datagram = done(nl::bytes({0}));
    datagram.resize(17);
    DumpExchange exchange{kSeq, kPort, RTM_NEWLINK};
    Recorder recorder;
    const Status status = processDatagram(datagram, {true, 0}, exchange, recorder);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error->text, "invalid argument");
}

TEST(Datagram, PayloadHandedOverIntact) {
    const Buffer payload = nl::linkPayload(5, 1, nl::attr(IFLA_IFNAME, nl::cstring("eth0")));
    DumpExchange exchange{kSeq, kPort, RTM_NEWLINK};
    Recorder recorder;
    ASSERT_TRUE(processDatagram(nl::message(RTM_NEWLINK, 0, kSeq, kPort, payload), {true, 0},
                                exchange, recorder)
                    .ok());
    ASSERT_EQ(recorder.replies.size(), 1u);
    EXPECT_EQ(recorder.replies[0], payload);
}

TEST(Datagram, LinkMessageLargerThan64KiBIsHandedOverWhole) {
    // 496 alternative names of 127 bytes, as `ip link property add` makes them.
    const Buffer name = nl::attr(IFLA_ALT_IFNAME, nl::cstring(std::string(127, 'a')));
    Buffer names;
    for (int i = 0; i < 496; ++i)
        names.insert(names.end(), name.begin(), name.end());
    const Buffer payload = nl::linkPayload(
        2, 0,
        nl::join({nl::attr(IFLA_IFNAME, nl::cstring("big")),
                  nl::attr(IFLA_PROP_LIST | NLA_F_NESTED, names),
                  nl::attr(IFLA_STATS64, Buffer(4000, 0)), nl::attr(IFLA_MTU, nl::u32(1500))}));
    const Buffer datagram = nl::join({nl::message(RTM_NEWLINK, NLM_F_MULTI, kSeq, kPort, payload),
                                      nl::message(NLMSG_DONE, NLM_F_MULTI, kSeq, kPort)});
    ASSERT_GT(datagram.size(), 65'536u);
    DumpExchange exchange{kSeq, kPort, RTM_NEWLINK};
    LinkSelection selection;
    ASSERT_TRUE(processDatagram(datagram, {true, 0}, exchange, selection).ok());
    EXPECT_TRUE(exchange.done);
    ASSERT_FALSE(selection.error);
    ASSERT_EQ(selection.records.size(), 1u);
    EXPECT_EQ(selection.records[0].name, "big");
    EXPECT_EQ(selection.records[0].mtu, 1500u);
}

TEST(RepeatDump, OnlyInterruptedOrTooLargeDumpsAndOnlyWhileAttemptsRemain) {
    struct {
        bool interrupted, tooLarge;
        int attempt;
        bool repeat;
    } cases[] = {
        {false, false, 1, false},
        {true, false, 1, true},
        {false, true, 1, true},
        {true, true, kDumpAttempts - 1, true},
        {true, false, kDumpAttempts, false},
        {false, true, kDumpAttempts, false},
    };
    for (const auto& c : cases) {
        DumpExchange exchange;
        exchange.interrupted = c.interrupted;
        EXPECT_EQ(repeatDump(exchange, c.tooLarge, c.attempt), c.repeat)
            << c.interrupted << c.tooLarge << c.attempt;
    }
}

struct LinkCase {
    const char* name;
    Buffer payload;
    std::string error;
    LinkRecord expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

LinkRecord linkRecord(std::int32_t index, bool up, std::string name, std::string hw,
                      std::uint32_t mtu, std::uint32_t parent, std::string kind) {
    return LinkRecord{index, up, std::move(name), std::move(hw), mtu, parent, std::move(kind), {}};
}

class LinkDecodeTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkDecodeTest, Decode) {
    const LinkCase& c = GetParam();
    const Result<LinkRecord> result = decodeLink(c.payload);
    ASSERT_EQ(result.ok() ? std::string() : result.error->text, c.error);
    if (!c.error.empty())
        return;
    const LinkRecord& got = result.value;
    EXPECT_EQ(got.index, c.expected.index);
    EXPECT_EQ(got.up, c.expected.up);
    EXPECT_EQ(got.name, c.expected.name);
    EXPECT_EQ(got.hardwareAddress, c.expected.hardwareAddress);
    EXPECT_EQ(got.mtu, c.expected.mtu);
    EXPECT_EQ(got.parentIndex, c.expected.parentIndex);
    EXPECT_EQ(got.kind, c.expected.kind);
    EXPECT_EQ(got.linkNetnsId, c.expected.linkNetnsId);
}

const Buffer kMac = nl::bytes({0x52, 0x54, 0x00, 0x12, 0x34, 0x56});
const Buffer kVethInfo = nl::attr(IFLA_LINKINFO, nl::attr(IFLA_INFO_KIND, nl::cstring("veth")));

INSTANTIATE_TEST_SUITE_P(
    Links, LinkDecodeTest,
    testing::Values(
        LinkCase{"full",
                 nl::linkPayload(7, 0x1043,
                                 nl::join({nl::attr(IFLA_IFNAME, nl::cstring("veth0")), nl::attr(IFLA_ADDRESS, kMac),
                                           nl::attr(IFLA_MTU, nl::u32(1500)), nl::attr(IFLA_LINK, nl::u32(8)),
                                           kVethInfo})),
                 "",
                 linkRecord(7, true, "veth0", std::string("\x52\x54\x00\x12\x34\x56", 6), 1500, 8,
                            "veth")},
        LinkCase{"peer_in_another_namespace",
                 nl::linkPayload(2, 0,
                                 nl::join({nl::attr(IFLA_LINK, nl::u32(2)), nl::attr(IFLA_LINK_NETNSID, nl::i32(0)),
                                           kVethInfo})),
                 "",
                 [] {
                     LinkRecord link = linkRecord(2, false, "", "", 0, 2, "veth");
                     link.linkNetnsId = 0;
                     return link;
                 }()},
        LinkCase{"short_link_netnsid",
                 nl::linkPayload(2, 0, nl::attr(IFLA_LINK_NETNSID, nl::bytes({1, 2, 3}))),
                 "invalid argument",
                 {}},
        LinkCase{"only_header", nl::linkPayload(3, 0x2), "",
                 linkRecord(3, false, "", "", 0, 0, "device")},
        LinkCase{"all_zero_address",
                 nl::linkPayload(
                     1, 0x9, nl::join({nl::attr(IFLA_IFNAME, nl::cstring("lo")), nl::attr(IFLA_ADDRESS, Buffer(6, 0))})),
                 "", linkRecord(1, true, "lo", "", 0, 0, "device")},
        LinkCase{"name_without_nul_loses_last_byte",
                 nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, nl::text("eth0"))), "",
                 linkRecord(2, false, "eth", "", 0, 0, "device")},
        LinkCase{"percent_and_escape_kept",
                 nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, nl::cstring("a%s\x1b[31m"))), "",
                 linkRecord(2, false, "a%s\x1b[31m", "", 0, 0, "device")},
        LinkCase{"linkinfo_without_kind",
                 nl::linkPayload(2, 0, nl::attr(IFLA_LINKINFO, nl::attr(IFLA_INFO_DATA, nl::u32(0)))), "",
                 linkRecord(2, false, "", "", 0, 0, "device")},
        LinkCase{"negative_index", nl::linkPayload(-5, 0), "",
                 linkRecord(-5, false, "", "", 0, 0, "device")},
        LinkCase{
            "trailing_three_bytes_ignored",
            nl::join({nl::linkPayload(2, 0, nl::attr(IFLA_MTU, nl::u32(9000))), nl::bytes({1, 2, 3})}), "",
            linkRecord(2, false, "", "", 9000, 0, "device")},
        LinkCase{"last_attribute_padding_missing",
                 nl::join({nl::linkPayload(2, 0), nl::u16(5), nl::u16(1), nl::bytes({0xaa})}), "",
                 linkRecord(2, false, "", "\xaa", 0, 0, "device")},
        LinkCase{"unknown_attributes_skipped",
                 nl::linkPayload(
                     2, 0, nl::join({nl::attr(kNoSuchAttribute, Buffer(9, 1)), nl::attr(IFLA_MTU, nl::u32(1280))})),
                 "", linkRecord(2, false, "", "", 1280, 0, "device")},
        LinkCase{"header_short", Buffer(15, 0), "invalid argument", {}},
        LinkCase{"empty", {}, "invalid argument", {}},
        LinkCase{"attribute_length_below_four",
                 nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, {}, 3)),
                 "invalid argument",
                 {}},
        LinkCase{"attribute_length_past_end",
                 nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, nl::cstring("x"), 9)),
                 "invalid argument",
                 {}},
        LinkCase{"empty_name", nl::linkPayload(2, 0, nl::attr(IFLA_IFNAME, {})), "invalid argument", {}},
        LinkCase{"short_mtu",
                 nl::linkPayload(2, 0, nl::attr(IFLA_MTU, nl::bytes({1, 2}))),
                 "invalid argument",
                 {}},
        LinkCase{"short_parent",
                 nl::linkPayload(2, 0, nl::attr(IFLA_LINK, nl::bytes({1}))),
                 "invalid argument",
                 {}},
        LinkCase{"empty_kind",
                 nl::linkPayload(2, 0, nl::attr(IFLA_LINKINFO, nl::attr(IFLA_INFO_KIND, {}))),
                 "invalid argument",
                 {}},
        LinkCase{"malformed_nested",
                 nl::linkPayload(2, 0, nl::attr(IFLA_LINKINFO, nl::join({nl::u16(2), nl::u16(1)}))),
                 "invalid argument",
                 {}}),
    [](const testing::TestParamInfo<LinkCase>& p) { return std::string(p.param.name); });

struct AddressCase {
    const char* name;
    Buffer payload;
    std::string error;
    std::string text;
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
    const Status checked = checkAddress(c.payload);
    EXPECT_EQ(checked.ok() ? std::string() : checked.error->text, c.error);
    ASSERT_EQ(result.ok() ? std::string() : result.error->text, c.error);
    EXPECT_EQ(addressReplyMatches(c.payload, c.family, c.linkIndex), c.payload.size() >= 8);
    EXPECT_FALSE(addressReplyMatches(c.payload, c.family, c.linkIndex + 1));
    if (!c.error.empty())
        return;
    EXPECT_EQ(addressText(result.value), c.text);
    EXPECT_EQ(result.value.family, c.family);
    EXPECT_EQ(result.value.linkIndex, c.linkIndex);
}

Buffer v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return nl::bytes({a, b, c, d});
}
const Buffer kV6 = nl::bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressDecodeTest,
    testing::Values(
        AddressCase{"host_bits_kept",
                    nl::addressPayload(AF_INET, 24, 4,
                                       nl::join({nl::attr(IFA_ADDRESS, v4(192, 168, 1, 10)),
                                                 nl::attr(IFA_LOCAL, v4(192, 168, 1, 10))})),
                    "", "192.168.1.10/24"},
        AddressCase{"point_to_point_prints_own_address_as_host",
                    nl::addressPayload(AF_INET, 24, 4,
                                       nl::join({nl::attr(IFA_ADDRESS, v4(10, 0, 0, 2)),
                                                 nl::attr(IFA_LOCAL, v4(10, 0, 0, 1))})),
                    "", "10.0.0.1/32"},
        AddressCase{"address_only",
                    nl::addressPayload(AF_INET, 8, 4, nl::attr(IFA_ADDRESS, v4(127, 0, 0, 1))), "",
                    "127.0.0.1/8"},
        AddressCase{"local_only",
                    nl::addressPayload(AF_INET, 8, 4, nl::attr(IFA_LOCAL, v4(10, 1, 2, 3))), "",
                    "10.1.2.3/32"},
        AddressCase{"prefix_zero",
                    nl::addressPayload(AF_INET, 0, 4, nl::attr(IFA_ADDRESS, v4(0, 0, 0, 0))), "",
                    "0.0.0.0/0"},
        AddressCase{"prefix_too_long",
                    nl::addressPayload(AF_INET, 33, 4, nl::attr(IFA_ADDRESS, v4(10, 0, 0, 1))), "",
                    "<nil>"},
        AddressCase{"no_address",
                    nl::addressPayload(AF_INET, 24, 4, nl::attr(IFA_FLAGS, nl::u32(0))), "",
                    "<nil>"},
        AddressCase{
            "odd_address_size",
            nl::addressPayload(AF_INET, 24, 4, nl::attr(IFA_ADDRESS, nl::bytes({1, 2, 3, 4, 5}))),
            "", "<nil>"},
        // Other families keep IFA_LOCAL whenever it is present.
        AddressCase{
            "ipv6",
            nl::addressPayload(AF_INET6, 64, 4,
                               nl::join({nl::attr(IFA_ADDRESS, kV6), nl::attr(IFA_LOCAL, kV6)})),
            "", "2001:db8::1/128", 10},
        AddressCase{"ipv6_address_only",
                    nl::addressPayload(AF_INET6, 64, 9, nl::attr(IFA_ADDRESS, kV6)), "",
                    "2001:db8::1/64", 10, 9},
        AddressCase{"header_short", Buffer(7, 0), "invalid argument", ""},
        AddressCase{"malformed_attribute",
                    nl::addressPayload(AF_INET, 24, 4, nl::join({nl::u16(2), nl::u16(1)})),
                    "invalid argument", ""}),
    [](const testing::TestParamInfo<AddressCase>& p) { return std::string(p.param.name); });

TEST(AddressSelection, KeepsOneLinkAndFamilyInOrderUntilAFailure) {
    AddressSelection selection(4, 2);
    const auto address = [](std::uint8_t family, std::uint32_t index, std::uint8_t last) {
        return nl::addressPayload(family, 24, index, nl::attr(IFA_ADDRESS, v4(10, 0, 0, last)));
    };
    selection.onReply(address(2, 4, 1));
    selection.onReply(address(2, 5, 2)); // another link
    selection.onReply(
        nl::addressPayload(AF_INET6, 64, 4, nl::attr(IFA_ADDRESS, kV6))); // another family
    selection.onReply(address(2, 4, 3));
    EXPECT_FALSE(selection.error);
    // A malformed reply fails the listing even when it is of another link.
    selection.onReply(nl::addressPayload(AF_INET, 24, 9, nl::join({nl::u16(2), nl::u16(1)})));
    selection.onReply(address(2, 4, 4));
    ASSERT_TRUE(selection.error);
    EXPECT_EQ(selection.error->text, "invalid argument");
    ASSERT_EQ(selection.records.size(), 2u);
    EXPECT_EQ(addressText(selection.records[0]), "10.0.0.1/24");
    EXPECT_EQ(addressText(selection.records[1]), "10.0.0.3/24");
}

TEST(LinkSelection, StopsAtTheFirstReplyThatFailsToDecode) {
    LinkSelection selection;
    selection.onReply(nl::linkPayload(1, 1, nl::attr(IFLA_IFNAME, nl::cstring("lo"))));
    selection.onReply(Buffer(8, 0));
    selection.onReply(nl::linkPayload(2, 1, nl::attr(IFLA_IFNAME, nl::cstring("eth0"))));
    ASSERT_TRUE(selection.error);
    EXPECT_EQ(selection.error->text, "invalid argument");
    ASSERT_EQ(selection.records.size(), 1u);
    EXPECT_EQ(selection.records[0].name, "lo");
}

TEST(HardwareAddressText, Forms) {
    EXPECT_EQ(hardwareAddressText(""), "");
    EXPECT_EQ(hardwareAddressText(std::string("\x52\x54\x00\x12\x34\x56", 6)), "52:54:00:12:34:56");
    EXPECT_EQ(hardwareAddressText(std::string("\xff\x00", 2)), "ff:00");
    EXPECT_EQ(hardwareAddressText(std::string(20, '\xab')),
              "ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab");
}

} // namespace
