// The search for the other end of a veth pair: among the links of the
// starting namespace, then inside each named namespace under /var/run/netns/.
#pragma once

#include <string_view>
#include <vector>

#include "kernel/netlink.h"
#include "kernel/result.h"
#include "style/style.h"

inline constexpr std::string_view netnsDir = "/var/run/netns/";

// Prints the link's veth lines. The thread is moved into named namespaces
// and back into origNS; the only error is a failed move back, after which
// the thread is in a foreign namespace.
Status reportVethPeer(const LinkRecord& link, const std::vector<LinkRecord>& links, int origNS,
                      const Style& infoStyle);
