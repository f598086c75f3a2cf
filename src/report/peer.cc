#include "peer.h"

#include <utility>

#include "kernel/netns.h"
#include "kernel/rtnetlink.h"
#include "output.h"

namespace {

class SystemNamespaceOps final : public NamespaceOps {
  public:
    Result<std::vector<LinkRecord>> listLinks() override { return ::listLinks(); }
    Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) override {
        return ::listDirectory(path);
    }
    Result<UniqueFd> openNamespace(const std::string& path) override {
        return ::openNamespace(path);
    }
    Status switchNamespace(int handle) override { return ::switchNamespace(handle); }
    Status closeNamespace(UniqueFd& handle) override { return ::closeNamespace(handle); }
    Result<std::int32_t> namespaceIdOf(int handle) override { return ::namespaceIdOf(handle); }
};

// Only veths can be peers: a VLAN or macvlan on top of the link also names
// it as its parent. A veth's parent index is its peer's index in the peer's
// namespace, so a true pair names each other.
bool pointsBack(const LinkRecord& candidate, const LinkRecord& link) {
    return candidate.isVeth() && candidate.parentIndex == static_cast<std::uint32_t>(link.index) &&
           static_cast<std::uint32_t>(candidate.index) == link.parentIndex;
}

// Searches the links of the entered namespace. origNS's id in this
// namespace is asked for at most once, and only when a candidate needs it.
const LinkRecord* findInEntered(const std::vector<LinkRecord>& remoteLinks, const LinkRecord& link,
                                int origNS, NamespaceOps& ops) {
    std::optional<Result<std::int32_t>> origId;
    for (const LinkRecord& rl : remoteLinks) {
        if (!mayBeRemotePeer(rl, link))
            continue;
        if (!rl.linkNetnsId)
            return &rl;
        if (!origId)
            origId = ops.namespaceIdOf(origNS);
        if (!origId->ok())
            return &rl;
        // The candidate's peer is in origNS, and has the link's index there.
        if (*rl.linkNetnsId >= 0 && *rl.linkNetnsId == origId->value)
            return &rl;
    }
    return nullptr;
}

} // namespace

NamespaceOps& systemNamespaceOps() {
    static SystemNamespaceOps ops;
    return ops;
}

bool isLocalPeer(const LinkRecord& candidate, const LinkRecord& link) {
    return candidate.index != link.index && pointsBack(candidate, link) && !link.linkNetnsId &&
           !candidate.linkNetnsId;
}

bool mayBeRemotePeer(const LinkRecord& candidate, const LinkRecord& link) {
    return pointsBack(candidate, link) &&
           candidate.linkNetnsId.has_value() == link.linkNetnsId.has_value();
}

PeerFinding findVethPeer(const LinkRecord& link, const std::vector<LinkRecord>& links, int origNS,
                         NamespaceOps& ops) {
    PeerFinding finding;
    for (const LinkRecord& other : links) {
        if (isLocalPeer(other, link)) {
            finding.place = PeerPlace::local;
            finding.peerName = other.name;
            return finding;
        }
    }

    Result<std::vector<DirectoryEntry>> entries = ops.listDirectory(std::string(netnsDir));
    if (!entries.ok()) {
        finding.scanFailed = true;
        return finding;
    }
    for (const auto& [entry, type] : entries.value) {
        // A FIFO, a socket or a device is no namespace, and opening one can
        // block or act on the device.
        if (type == EntryType::special)
            continue;
        Result<UniqueFd> opened = ops.openNamespace(std::string(netnsDir) + entry);
        if (!opened.ok())
            continue;
        UniqueFd nsHandle = std::move(opened.value);
        if (!ops.switchNamespace(nsHandle.get()).ok()) {
            (void)ops.closeNamespace(nsHandle);
            continue;
        }
        // A fresh socket, opened now, belongs to the entered namespace.
        const Result<std::vector<LinkRecord>> remoteLinks = ops.listLinks();
        if (remoteLinks.ok()) {
            if (const LinkRecord* peer = findInEntered(remoteLinks.value, link, origNS, ops)) {
                finding.place = PeerPlace::named;
                finding.namespaceName = entry;
                finding.peerName = peer->name;
            }
        }
        (void)ops.closeNamespace(nsHandle);
        if (Status restored = ops.switchNamespace(origNS); !restored.ok()) {
            finding.restoreError = std::move(restored.error);
            return finding;
        }
        if (finding.place == PeerPlace::named)
            return finding;
    }
    return finding;
}

Status reportVethPeer(Output& out, const LinkRecord& link, const std::vector<LinkRecord>& links,
                      int origNS, const Style& infoStyle) {
    out.printLine({"  ", out.render(infoStyle, "Veth interface")});

    const PeerFinding finding = findVethPeer(link, links, origNS, systemNamespaceOps());
    switch (finding.place) {
    case PeerPlace::local:
        out.printLine(
            {"  ", out.render(infoStyle, "Likely peer:"), out.shownName(finding.peerName)});
        return {};
    case PeerPlace::named:
        out.printLine({"  ", out.render(infoStyle, "Peer in namespace:"),
                       out.shownName(finding.namespaceName), "as",
                       out.shownName(finding.peerName)});
        break;
    case PeerPlace::notFound:
        if (finding.scanFailed)
            out.printLine({"  ", out.render(infoStyle, "Could not scan netns dir")});
        if (!finding.restoreError)
            out.printLine(
                {"  ", out.render(infoStyle, "Peer not found \u2014 may be deleted or hidden")});
        break;
    }
    if (finding.restoreError)
        return Failure{*finding.restoreError};
    return {};
}
