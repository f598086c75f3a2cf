// The search for the other end of a veth pair: among the links of the
// starting namespace, then inside each named namespace under /var/run/netns/.
// The search (findVethPeer) works through the report's System and returns
// what it found; reportVethPeer prints it.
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

inline constexpr std::string_view netnsDir = "/var/run/netns/";

enum class PeerPlace { notFound, local, named };

struct PeerFinding {
    PeerPlace place = PeerPlace::notFound;
    std::string peerName;      // local and named
    std::string namespaceName; // named: the entry under netnsDir
    bool scanFailed = false;   // netnsDir could not be listed
    // The thread could not be moved back into origNS and is in a foreign
    // namespace; the search stopped there.
    std::optional<Error> restoreError;
};

// Whether the candidate and the link are the two ends of one pair, judged
// from the link records alone. Indices are per namespace, so each end must
// name the other (parent index both ways), and the link netnsids must agree
// with where the candidate was found: none on either end for a local peer;
// on both ends or on neither (a kernel that reports none) for a remote one.
bool isLocalPeer(const LinkRecord& candidate, const LinkRecord& link);
bool mayBeRemotePeer(const LinkRecord& candidate, const LinkRecord& link);

// The search proper. Inside an entered namespace, a candidate that carries
// a link netnsid is the peer only if that id is the one under which the
// entered namespace knows origNS; an id that cannot be had confirms nothing.
// A remote match counts only if, back in origNS, the kernel still has the
// link as it was listed: same name, hardware address and parent index.
PeerFinding findVethPeer(const LinkRecord& link, const std::vector<LinkRecord>& links, int origNS,
                         System& system);

// Prints the link's veth lines. The only error is a failed move back into
// origNS, after which the thread is in a foreign namespace.
Status reportVethPeer(Output& out, System& system, const LinkRecord& link,
                      const std::vector<LinkRecord>& links, int origNS, const Style& infoStyle);
