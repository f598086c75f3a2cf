// The search for the other end of a veth pair: among the links of the
// starting namespace, then inside each named namespace under /var/run/netns/.
// The search (findVethPeer) works through the report's System and returns
// what it found; reportVethPeer prints it. The rules that make a candidate
// the peer are in peer.cc, next to the walk that applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/netlink.h"
#include "kernel/result.h"
#include "output.h"
#include "style/style.h"
#include "system.h"

namespace lslink::report {

inline constexpr std::string_view netnsDir = "/var/run/netns/";

enum class PeerPlace { NotFound, Local, Named };

struct PeerFinding {
    PeerPlace place = PeerPlace::NotFound;
    std::string peerName;      // local and named
    std::string namespaceName; // named: the entry under netnsDir
    bool scanFailed = false;   // netnsDir could not be listed
    // The thread could not be moved back into origNS and is in a foreign
    // namespace; the search stopped there, with no peer.
    std::optional<kernel::Error> restoreError;
};

// The search proper. Inside an entered namespace, a candidate that carries
// a link netnsid is the peer only if that id is the one under which the
// entered namespace knows origNS; an id that cannot be had confirms nothing.
// A remote match counts only if, back in origNS, the id origNS gives the
// entered namespace is the link's netnsid as listed, and the kernel still
// has the link as it was listed: same name, hardware address, parent index
// and netnsid.
PeerFinding findVethPeer(const kernel::LinkRecord& link,
                         const std::vector<kernel::LinkRecord>& links,
                         const NamespaceHandle& origNS, System& system);

// Prints the link's veth lines. The only error is a failed move back into
// origNS, after which the thread is in a foreign namespace.
kernel::Status reportVethPeer(Output& out, System& system, const kernel::LinkRecord& link,
                              const std::vector<kernel::LinkRecord>& links,
                              const NamespaceHandle& origNS, const style::Style& infoStyle);

} // namespace lslink::report
