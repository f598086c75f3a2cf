// Makes COUNT IPv4 address dumps of the current namespace, one attempt each,
// and sorts them by what the kernel and the client made of them for one link:
// whether any datagram carried the interrupted mark, whether the attempt
// vouches for the link (AddressSelection::vouchesForLink), and whether the
// link's records were its stable addresses each exactly once. Addresses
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
    Outcome outcome = Outcome::failed;
};

Attempt dumpOnce(std::uint32_t seq, std::uint32_t linkIndex, const std::set<std::string>& stable,
                 std::vector<std::uint8_t>& buffer) {
    Attempt attempt;
    Result<std::unique_ptr<NetlinkSocket>> opened = kernelTransport().open(0);
    if (!opened.ok())
        return attempt;
    NetlinkSocket& socket = *opened.value();
    const auto request = addressDumpRequest(seq, AF_INET);
    if (!socket.send(request).ok())
        return attempt;
    Result<std::uint32_t> portId = socket.portId();
    if (!portId.ok())
        return attempt;
    DumpExchange exchange{seq, portId.value(), RTM_NEWADDR};
    AddressSelection selection(linkIndex, AF_INET);
    while (!exchange.done) {
        Result<Received> received = socket.receive(buffer);
        if (!received.ok() || received.value().length > buffer.size())
            return attempt;
        if (!processDatagram(Bytes(buffer.data(), received.value().length), received.value().sender,
                             exchange, selection)
                 .ok())
            return attempt;
    }
    if (selection.error)
        return attempt;
    attempt.marked = exchange.interrupted;
    attempt.vouched = selection.vouchesForLink();
    std::map<std::string, int> seen;
    for (const AddressRecord& record : selection.records) {
        const std::string text = addressText(record);
        if (stable.count(text))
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
    std::map<std::tuple<bool, bool, Outcome>, long> tally;
    for (long i = 0; i < count; ++i) {
        const Attempt a = dumpOnce(static_cast<std::uint32_t>(i + 1), linkIndex, stable, buffer);
        ++tally[{a.marked, a.vouched, a.outcome}];
    }
    for (const auto& [key, n] : tally) {
        const auto& [marked, vouched, outcome] = key;
        const char* what = outcome == Outcome::whole   ? "whole"
                           : outcome == Outcome::wrong ? "WRONG"
                                                       : "failed";
        std::printf("  %s, %s: %ld %s\n", marked ? "marked" : "unmarked",
                    vouched ? "vouched for" : "not vouched for", n, what);
    }
    return 0;
}
