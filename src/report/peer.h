// The search for the other end of a veth pair: among the links of the
// starting namespace, then inside each named namespace under /var/run/netns/.
// The search (findVethPeer) works through an interface over the kernel
// operations and returns what it found; reportVethPeer prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/netlink.h"
#include "kernel/netns.h"
#include "kernel/result.h"
#include "output.h"
#include "style/style.h"

inline constexpr std::string_view netnsDir = "/var/run/netns/";

// What the search asks of the system. The thread's namespace is state that
// lives behind it: listLinks and namespaceIdOf act on whichever namespace
// the last successful switchNamespace entered.
class NamespaceOps {
  public:
    virtual Result<std::vector<LinkRecord>> listLinks() = 0;
    virtual Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) = 0;
    virtual Result<UniqueFd> openNamespace(const std::string& path) = 0;
    virtual Status switchNamespace(int handle) = 0;
    virtual Status closeNamespace(UniqueFd& handle) = 0;
    // The id under which the current namespace knows the handle's.
    virtual Result<std::int32_t> namespaceIdOf(int handle) = 0;

  protected:
    ~NamespaceOps() = default;
};

// The kernel's own operations.
NamespaceOps& systemNamespaceOps();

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
// entered namespace knows origNS; when that id cannot be asked for, the
// record checks decide.
PeerFinding findVethPeer(const LinkRecord& link, const std::vector<LinkRecord>& links, int origNS,
                         NamespaceOps& ops);

// Prints the link's veth lines. The only error is a failed move back into
// origNS, after which the thread is in a foreign namespace.
Status reportVethPeer(Output& out, const LinkRecord& link, const std::vector<LinkRecord>& links,
                      int origNS, const Style& infoStyle);
