// Link and address listings of the calling thread's current network
// namespace, and the id under which it knows another namespace, each made
// with one rtnetlink exchange on a socket of its own that is opened and
// closed inside the call.
#pragma once

#include <cstdint>
#include <vector>

#include "netlink.h"
#include "result.h"

// All links in reply order. An interrupted dump gives its records together
// with the error; a reply that fails to decode gives its error alone.
Result<std::vector<LinkRecord>> listLinks();

// The addresses of one link and one family, in reply order. A decoding
// failure keeps the records selected before it; an interrupted dump keeps
// all of them, together with the error.
Result<std::vector<AddressRecord>> listAddresses(const LinkRecord& link, std::uint8_t family);

// The id (NETNSA_NSID) under which the calling thread's current namespace
// knows the namespace of the handle; kNamespaceIdNotAssigned when it has
// none.
Result<std::int32_t> namespaceIdOf(int nsHandle);
