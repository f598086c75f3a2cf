#include "report.h"

#include <new>
#include <sys/socket.h>
#include <utility>

#include "output.h"
#include "peer.h"
#include "style/style.h"
#include "system.h"

namespace lslink::report {

namespace {

// False when the report has to stop: the thread could not be moved back
// into the starting namespace, so every later listing would describe
// another namespace.
bool printLinkBlock(Output& out, System& system, const kernel::LinkRecord& link,
                    const std::vector<kernel::LinkRecord>& links, const NamespaceHandle& origNS,
                    const style::ReportStyles& styles) {
    // The state word is rendered before the pieces it follows on the line:
    // the run's first render is where the colour profile is chosen (the
    // terminal test of standard output and the colour variables), once for
    // the run, so that choice is made at the first link's state word,
    // before any other text is rendered, and every piece after it is
    // rendered with the same profile.
    const std::string state =
        link.up ? out.render(styles.upStyle, "UP") : out.render(styles.downStyle, "DOWN");
    out.printPlain({out.render(styles.headerStyle, out.shownName(link.name)), " "});
    out.printFormatted(out.render(styles.addrStyle, " %s"),
                       kernel::hardwareAddressText(link.hardwareAddress));
    out.printFormatted(out.render(styles.addrStyle, " %d"), static_cast<std::int64_t>(link.mtu));
    out.printFormatted(" %s\n", state);

    const kernel::Result<std::vector<kernel::AddressRecord>> addrs =
        system.listAddresses(link.index, AF_INET);
    if (addrs.ok())
        for (const kernel::AddressRecord& addr : addrs.value())
            out.printLine({"  ", out.render(styles.ipStyle, kernel::addressText(addr))});

    if (link.isVeth()) {
        if (kernel::Status status =
                reportVethPeer(out, system, link, links, origNS, styles.infoStyle);
            !status.ok()) {
            out.printLine({"Error restoring netns:", status.error().text});
            return false;
        }
    }
    out.printLine({});
    return true;
}

void printReport(Output& out, System& system) {
    const style::ReportStyles styles = style::makeReportStyles();

    kernel::Result<NamespaceHandle> opened = system.openCurrentNamespace();
    if (!opened.ok()) {
        out.printLine({"Error getting current netns:", opened.error().text});
        return;
    }
    // Closed on every way out, as the last step of the report.
    const NamespaceHandle origNS = std::move(opened.value());

    const kernel::Result<std::vector<kernel::LinkRecord>> links = system.listLinks();
    if (!links.ok()) {
        out.printLine({"Error listing links:", links.error().text});
        return;
    }
    for (const kernel::LinkRecord& link : links.value())
        if (!printLinkBlock(out, system, link, links.value(), origNS, styles))
            return;
}

} // namespace

// A listing that cannot allocate fails on its own and the report goes on;
// memory that runs out anywhere else (a record copied, a text rendered)
// ends the report, and says so, so that a script can tell it from a whole
// one.
void runReport(Output& out, System& system) {
    try {
        printReport(out, system);
    } catch (const std::bad_alloc&) {
        out.printCutShort();
    }
}

} // namespace lslink::report
