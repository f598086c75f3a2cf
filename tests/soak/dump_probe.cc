// Makes COUNT IPv4 address dumps of the current namespace, one attempt each,
// and sorts them by what the kernel and the client made of them for one link:
// whether any datagram carried the interrupted mark, whether the attempt
// vouches for the link (AddressSelection::vouchesForLink), whether it was
// touched (a notification for the link, or notifications lost, read before
// the answer to the barrier that follows the dump, as the report makes it),
// and whether the link's records were its stable addresses each exactly
// once. Addresses
// outside the stable set (the ones being changed) are left out of the
// comparison. A measurement for tests/soak/dump_probe.sh, not a test.
//
//   dump_probe LINK-INDEX STABLE-FILE COUNT
//
// STABLE-FILE holds the stable addresses as the report prints them
// ("10.1.0.2/16"), one a line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <linux/rtnetlink.h>
#include <map>
#include <set>
#include <string>
#include <sys/socket.h>
#include <tuple>
#include <vector>

#include "kernel/netlink.h"
#include "kernel/transport.h"

using namespace lslink::kernel;

namespace {

enum class Outcome { whole, wrong, failed };

struct Attempt {
    bool marked = false;
    bool vouched = false;
    bool touched = false;
    Outcome outcome = Outcome::failed;
};

// The barrier's answer is not needed; notifications go to the dump's sink.
class Forward final : public ReplySink {
  public:
    explicit Forward(ReplySink& dump) : dump_(dump) {}
    void onReply(Bytes /*payload*/) override {}
    bool onNotification(Bytes payload) override { return dump_.onNotification(payload); }

  private:
    ReplySink& dump_;
};

// Reads until the exchange is done; false on any failure, true with
// `touched` set when the kernel dropped a datagram for the socket.
bool readAll(NetlinkSocket& socket, ReplyExchange& exchange, ReplySink& sink,
             std::vector<std::uint8_t>& buffer, bool& touched) {
    while (!exchange.done) {
        Result<Received> received = socket.receive(buffer);
        if (!received.ok())
            return false;
        if (received.value().overrun) {
            touched = true;
            return true;
        }
        if (received.value().length > buffer.size())
            return false;
        if (!processDatagram(Bytes(buffer.data(), received.value().length), received.value().sender,
                             exchange, sink)
                 .ok())
            return false;
    }
    touched = touched || exchange.touched;
    return true;
}

Attempt dumpOnce(std::uint32_t seq, std::uint32_t linkIndex, const std::set<std::string>& stable,
                 std::vector<std::uint8_t>& buffer) {
    Attempt attempt;
    Result<std::unique_ptr<NetlinkSocket>> opened = KernelTransport().open(addressGroupOf(AF_INET));
    if (!opened.ok())
        return attempt;
    NetlinkSocket& socket = *opened.value();
    const auto request = addressDumpRequest(seq, AF_INET);
    if (!socket.send(request).ok())
        return attempt;
    Result<std::uint32_t> portId = socket.portId();
    if (!portId.ok())
        return attempt;
    ReplyExchange exchange{seq, portId.value(), RTM_NEWADDR};
    exchange.subscribed = true;
    AddressSelection selection(linkIndex, AF_INET);
    bool touched = false;
    if (!readAll(socket, exchange, selection, buffer, touched))
        return attempt;
    if (!touched) {
        // Made whatever the dump brought, so that every dump is sorted.
        ReplyExchange barrier{seq + 1'000'000'000u, portId.value(), RTM_NEWLINK};
        barrier.subscribed = true;
        barrier.barrier = true;
        const auto barrierRequest = linkRequest(barrier.seq, static_cast<std::int32_t>(linkIndex));
        Forward forward(selection);
        if (!socket.send(barrierRequest).ok() ||
            !readAll(socket, barrier, forward, buffer, touched))
            return attempt;
    }
    if (selection.error)
        return attempt;
    attempt.touched = touched;
    attempt.marked = exchange.interrupted;
    attempt.vouched = selection.vouchesForLink();
    std::map<std::string, int> seen;
    for (const AddressRecord& record : selection.records) {
        const std::string text = addressText(record);
        if (stable.contains(text))
            ++seen[text];
    }
    bool whole = seen.size() == stable.size();
    for (const auto& [text, times] : seen)
        whole = whole && times == 1;
    attempt.outcome = whole ? Outcome::whole : Outcome::wrong;
    return attempt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dump_probe LINK-INDEX STABLE-FILE COUNT\n");
        return 2;
    }
    const auto linkIndex = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    std::set<std::string> stable;
    std::ifstream file(argv[2]);
    for (std::string line; std::getline(file, line);)
        if (!line.empty())
            stable.insert(line);
    const long count = std::strtol(argv[3], nullptr, 10);

    std::vector<std::uint8_t> buffer(65'536); // as the report reads them
    std::map<std::tuple<bool, bool, bool, Outcome>, long> tally;
    for (long i = 0; i < count; ++i) {
        const Attempt a = dumpOnce(static_cast<std::uint32_t>(i + 1), linkIndex, stable, buffer);
        ++tally[{a.touched, a.marked, a.vouched, a.outcome}];
    }
    for (const auto& [key, n] : tally) {
        const auto& [touched, marked, vouched, outcome] = key;
        const char* what = outcome == Outcome::whole   ? "whole"
                           : outcome == Outcome::wrong ? "WRONG"
                                                       : "failed";
        std::printf("  %s, %s, %s: %ld %s\n", touched ? "touched" : "quiet",
                    marked ? "marked" : "unmarked", vouched ? "vouched for" : "not vouched for", n,
                    what);
    }
    return 0;
}
