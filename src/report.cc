/*
 * Writes the report from start to end: one block per link with its state, hardware address, MTU,
 * IPv4 addresses and, for a veth, its peer. The handle of the starting namespace is taken first,
 * because the peer search moves the thread and needs it to come back. Without that handle or the
 * link list the report ends with an error line, while a failed address listing only leaves the
 * addresses out.
 */
#include "report.h"

#include <sys/socket.h>
#include <utility>

#include "kernel/netns.h"
#include "kernel/rtnetlink.h"
#include "output.h"
#include "peer.h"
#include "style/style.h"

namespace {

// False when the report has to stop: the thread could not be moved back
// into the starting namespace, so every later listing would describe
// another namespace.
bool printLinkBlock(const LinkRecord& link, const std::vector<LinkRecord>& links, int origNS,
                    const ReportStyles& styles) {
    const std::string state =
        link.up ? render(styles.upStyle, "UP") : render(styles.downStyle, "DOWN");
    const bool toTerminal = outputMayReachTerminal(*styles.headerStyle.renderer);
    printPlain({render(styles.headerStyle, printableName(link.name, toTerminal)), " "});
    // The format is styled first and filled in afterwards, so the directive has to come through
    // render intact.
    printFormatted(render(styles.addrStyle, " %s"), hardwareAddressText(link.hardwareAddress));
    printFormatted(render(styles.addrStyle, " %d"), static_cast<std::int64_t>(link.mtu));
    printFormatted(" %s\n", state);

    const Result<std::vector<AddressRecord>> addrs = listAddresses(link, AF_INET);
    if (addrs.ok())
        for (const AddressRecord& addr : addrs.value)
            printLine({"  ", render(styles.ipStyle, addressText(addr))});

    if (link.isVeth()) {
        if (Status status = reportVethPeer(link, links, origNS, styles.infoStyle); !status.ok()) {
            printLine({"Error restoring netns:", status.error->text});
            return false;
        }
    }
    // With no texts this writes a bare newline, the blank line that closes a block.
    printLine({});
    return true;
}

} // namespace

void runReport(OutputRenderer& renderer) {
    const ReportStyles styles = makeReportStyles(renderer);

    Result<UniqueFd> opened = openCurrentNamespace();
    if (!opened.ok()) {
        printLine({"Error getting current netns:", opened.error->text});
        return;
    }
    // Closed on every way out, as the last step of the report.
    const UniqueFd origNS = std::move(opened.value);

    const Result<std::vector<LinkRecord>> links = listLinks();
    if (!links.ok()) {
        printLine({"Error listing links:", links.error->text});
        return;
    }
    // The same list is walked here and searched for local peers, so the links are listed once in
    // this namespace.
    for (const LinkRecord& link : links.value)
        if (!printLinkBlock(link, links.value, origNS.get(), styles))
            return;
}
