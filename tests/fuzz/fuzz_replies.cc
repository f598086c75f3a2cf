// Fuzz target: a reply datagram, checked and decoded the way a dump does it.
// The sequence number, port id and reply type are taken from the datagram's
// first message, so that inputs get past the checks and reach the decoding.
#include <cstdint>
#include <cstring>

#include "kernel/bytes.h"
#include "kernel/netlink.h"

using namespace lslink::kernel;

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void decodeAll(Bytes payload) {
    const Result<LinkRecord> link = decodeLink(payload);
    if (link.ok()) {
        const std::string text = hardwareAddressText(link.value().hardwareAddress);
        check(link.value().hardwareAddress.empty()
                  ? text.empty()
                  : text.size() == link.value().hardwareAddress.size() * 3 - 1);
    }
    const Result<AddressRecord> address = decodeAddress(payload);
    // The filtered listing relies on the check failing exactly when decoding does.
    check(addressWellFormed(payload) == address.ok());
    if (address.ok()) {
        check(addressReplyMatches(payload, address.value().family, address.value().linkIndex));
        const std::string text = addressText(address.value());
        check(text == "<nil>" || text.find('/') != std::string::npos);
    }
    const Result<std::int32_t> id = decodeNamespaceId(payload);
    // An id needs the family header and a whole NETNSA_NSID attribute.
    check(!id.ok() || payload.size() >= 12);
}

struct Decoder final : ReplySink {
    void onReply(Bytes payload) override { decodeAll(payload); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    ReplyExchange exchange;
    if (size >= 16) {
        exchange.replyType = load<std::uint16_t>(data + 4);
        exchange.seq = load<std::uint32_t>(data + 8);
        exchange.ownPortId = load<std::uint32_t>(data + 12);
    }
    Decoder decoder;
    (void)processDatagram(bytes, Sender{true, 0}, exchange, decoder);
    decodeAll(bytes);
    return 0;
}
