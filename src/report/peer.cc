#include "peer.h"

#include <optional>
#include <string>
#include <utility>

#include "output.h"

namespace lslink::report {

namespace {

// Only veths can be peers: a VLAN or macvlan on top of the link also names
// it as its parent. A veth's parent index is its peer's index in the peer's
// namespace, so a true pair names each other.
bool pointsBack(const kernel::LinkRecord& candidate, const kernel::LinkRecord& link) {
    return candidate.isVeth() && candidate.parentIndex == static_cast<std::uint32_t>(link.index) &&
           static_cast<std::uint32_t>(candidate.index) == link.parentIndex;
}

// Whether the candidate and the link are the two ends of one pair, judged
// from the link records alone. Indices are per namespace, so each end must
// name the other (parent index both ways), and the link netnsids must agree
// with where the candidate was found: none on either end for a local peer;
// on both ends or on neither (a kernel that reports none) for a remote one.
bool isLocalPeer(const kernel::LinkRecord& candidate, const kernel::LinkRecord& link) {
    return candidate.index != link.index && pointsBack(candidate, link) && !link.linkNetnsId &&
           !candidate.linkNetnsId;
}

bool mayBeRemotePeer(const kernel::LinkRecord& candidate, const kernel::LinkRecord& link) {
    return pointsBack(candidate, link) &&
           candidate.linkNetnsId.has_value() == link.linkNetnsId.has_value();
}

// Searches the links of the entered namespace. origNS's id in this
// namespace is asked for at most once, and only when a candidate needs it.
const kernel::LinkRecord* findInEntered(const std::vector<kernel::LinkRecord>& remoteLinks,
                                        const kernel::LinkRecord& link,
                                        const NamespaceHandle& origNS, System& system) {
    std::optional<kernel::Result<std::int32_t>> origId;
    for (const kernel::LinkRecord& candidate : remoteLinks) {
        if (!mayBeRemotePeer(candidate, link))
            continue;
        if (!candidate.linkNetnsId)
            return &candidate;
        if (!origId)
            origId = system.namespaceIdOf(origNS);
        // A candidate with a netnsid comes from a kernel that answers this
        // query; when the answer cannot be had (or is forced to fail by a
        // datagram from inside the namespace), the indices alone prove
        // nothing.
        if (!origId->ok())
            continue;
        // The candidate's peer is in origNS, and has the link's index there.
        if (*candidate.linkNetnsId >= 0 && *candidate.linkNetnsId == origId->value())
            return &candidate;
    }
    return nullptr;
}

// The link's netnsid is the id under which origNS knows the namespace of
// its peer, which a container cannot choose: asked back in origNS, through
// the handle of the entered namespace, still open, so that the namespace,
// and with it its id, cannot have gone. An id that cannot be had, or none,
// confirms nothing.
bool isPeerNamespace(std::int32_t linkNetnsId, const NamespaceHandle& nsHandle, System& system) {
    const kernel::Result<std::int32_t> id = system.namespaceIdOf(nsHandle);
    return id.ok() && id.value() >= 0 && id.value() == linkNetnsId;
}

// The link's index may have been given to another link since the start of
// the run (a pod made again, its host end moved in with the same index, or
// a link made with the same name and hardware address whose peer is
// elsewhere); the match then belongs to that link.
bool stillListedAs(const kernel::LinkRecord& link, System& system) {
    const kernel::Result<kernel::LinkRecord> now = system.getLink(link.index);
    return now.ok() && now.value().name == link.name &&
           now.value().hardwareAddress == link.hardwareAddress &&
           now.value().parentIndex == link.parentIndex &&
           now.value().linkNetnsId == link.linkNetnsId;
}

} // namespace

// Each entry's visit (enter, list, come back, ask back) is one sequence
// around the lifetime of the entry's handle, which one body keeps in view.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
PeerFinding findVethPeer(const kernel::LinkRecord& link,
                         const std::vector<kernel::LinkRecord>& links,
                         const NamespaceHandle& origNS, System& system) {
    PeerFinding finding;
    for (const kernel::LinkRecord& other : links) {
        if (isLocalPeer(other, link)) {
            finding.place = PeerPlace::Local;
            finding.peerName = other.name;
            return finding;
        }
    }

    kernel::Result<kernel::NamespaceDirectory> listed = system.listDirectory(std::string(netnsDir));
    if (!listed.ok()) {
        finding.scanFailed = true;
        return finding;
    }
    for (const kernel::DirectoryEntry& entry : listed.value().entries) {
        // Only a file or a link can be a namespace file: the rest are passed
        // over without a lookup.
        if (entry.kind == kernel::EntryKind::Other)
            continue;
        kernel::Result<NamespaceHandle> opened = system.openNamespace(listed.value(), entry);
        if (!opened.ok())
            continue;
        // Closed by the time the walk reaches the next entry, or returns.
        NamespaceHandle nsHandle = std::move(opened.value());
        if (!system.switchNamespace(nsHandle).ok())
            continue;
        // A fresh socket, opened now, belongs to the entered namespace.
        std::optional<std::string> peerName;
        if (const kernel::Result<std::vector<kernel::LinkRecord>> remoteLinks = system.listLinks();
            remoteLinks.ok()) {
            if (const kernel::LinkRecord* peer =
                    findInEntered(remoteLinks.value(), link, origNS, system))
                peerName = peer->name;
        }
        // A candidate's namespace is asked for its id back in origNS, through
        // this handle; otherwise it is no longer needed.
        const bool askBack = peerName && link.linkNetnsId;
        if (!askBack)
            nsHandle.reset();
        // A candidate found inside is confirmed only back in origNS: when the
        // thread cannot return, it is not printed (it may be the peer of a
        // link made again at the index, found under the link's name).
        if (kernel::Status restored = system.switchNamespace(origNS); !restored.ok()) {
            nsHandle.reset();
            finding.restoreError = restored.error();
            return finding;
        }
        if (!peerName)
            continue;
        // A link without a netnsid comes from a kernel that reports none:
        // there is nothing to compare. Otherwise a candidate elsewhere is
        // passed over, as one whose id cannot be had inside, and the walk
        // goes on: the peer may be in a later entry.
        if (askBack) {
            const bool inPeerNamespace = isPeerNamespace(*link.linkNetnsId, nsHandle, system);
            nsHandle.reset();
            if (!inPeerNamespace)
                continue;
        }
        if (!stillListedAs(link, system))
            return finding;
        finding.place = PeerPlace::Named;
        finding.namespaceName = entry.name;
        finding.peerName = std::move(*peerName);
        return finding;
    }
    return finding;
}

kernel::Status reportVethPeer(Output& out, System& system, const kernel::LinkRecord& link,
                              const std::vector<kernel::LinkRecord>& links,
                              const NamespaceHandle& origNS, const style::Style& infoStyle) {
    out.printLine({"  ", out.render(infoStyle, "Veth interface")});

    const PeerFinding finding = findVethPeer(link, links, origNS, system);
    switch (finding.place) {
    case PeerPlace::Local:
        out.printLine(
            {"  ", out.render(infoStyle, "Likely peer:"), out.shownName(finding.peerName)});
        return {};
    case PeerPlace::Named:
        out.printLine({"  ", out.render(infoStyle, "Peer in namespace:"),
                       out.shownName(finding.namespaceName), "as",
                       out.shownName(finding.peerName)});
        break;
    case PeerPlace::NotFound:
        if (finding.scanFailed)
            out.printLine({"  ", out.render(infoStyle, "Could not scan netns dir")});
        if (!finding.restoreError)
            out.printLine(
                {"  ", out.render(infoStyle, "Peer not found \u2014 may be deleted or hidden")});
        break;
    }
    if (finding.restoreError)
        return kernel::Failure{*finding.restoreError};
    return {};
}

} // namespace lslink::report
