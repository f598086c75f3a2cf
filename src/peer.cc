/*
 * Prints the veth part of one link's block and looks for a veth whose parent index names that
 * link. The links already listed are tried first, which needs no change of namespace. Only when
 * none matches does the thread go through the entries of netnsDir, one at a time: open, enter,
 * list, close, return to origNS. The first match ends the search.
 */
#include "peer.h"

#include "kernel/netns.h"
#include "kernel/rtnetlink.h"
#include "output.h"

namespace {

// Only veths can be peers, and only by index: a VLAN or macvlan on top of
// the link also names it as its parent.
bool isPeerOf(const LinkRecord& candidate, std::int32_t index) {
    return candidate.isVeth() && candidate.parentIndex == static_cast<std::uint32_t>(index);
}

} // namespace

Status reportVethPeer(const LinkRecord& link, const std::vector<LinkRecord>& links, int origNS,
                      const Style& infoStyle) {
    const bool toTerminal = outputIsTerminal(*infoStyle.renderer);
    printLine({"  ", render(infoStyle, "Veth interface")});

    for (const LinkRecord& other : links) {
        // The link itself is passed over: a veth at index 7 with parent index 7 has its peer at 7
        // in another namespace, and would otherwise match itself here.
        if (other.index != link.index && isPeerOf(other, link.index)) {
            printLine(
                {"  ", render(infoStyle, "Likely peer:"), printableName(other.name, toTerminal)});
            return {};
        }
    }

    bool peerFound = false;
    Result<std::vector<std::string>> entries = listDirectory(std::string(netnsDir));
    if (!entries.ok())
        printLine({"  ", render(infoStyle, "Could not scan netns dir")});
    for (const std::string& entry : entries.value) {
        Result<int> opened = openNamespace(std::string(netnsDir) + entry);
        if (!opened.ok())
            continue;
        int nsHandle = opened.value;
        if (!switchNamespace(nsHandle).ok()) {
            (void)closeNamespace(nsHandle);
            continue;
        }
        // A fresh socket, opened now, belongs to the entered namespace.
        const Result<std::vector<LinkRecord>> remoteLinks = listLinks();
        // A listing that fails counts as no match, and the thread still has to go back below.
        if (remoteLinks.ok()) {
            for (const LinkRecord& rl : remoteLinks.value) {
                if (isPeerOf(rl, link.index)) {
                    printLine({"  ", render(infoStyle, "Peer in namespace:"),
                               printableName(entry, toTerminal), "as",
                               printableName(rl.name, toTerminal)});
                    peerFound = true;
                    break;
                }
            }
        }
        (void)closeNamespace(nsHandle);
        // The move back comes before peerFound is looked at, so a match also leaves the thread in
        // origNS for the caller's next listing.
        if (Status restored = switchNamespace(origNS); !restored.ok())
            return restored;
        if (peerFound)
            return {};
    }
    printLine({"  ", render(infoStyle, "Peer not found \u2014 may be deleted or hidden")});
    return {};
}
