// Everything the report asks of the system, behind one interface: the
// namespace handles, the listings of links and addresses, one link by index,
// the directory of named namespaces and namespace ids. The thread's
// namespace is state that lives behind it: the listings and namespaceIdOf
// act on whichever namespace the last successful switchNamespace entered.
// kernelSystem() is the real one; tests fake it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/fd.h"
#include "kernel/netlink.h"
#include "kernel/netns.h"
#include "kernel/result.h"

namespace lslink::report {

class System {
  public:
    virtual kernel::Result<kernel::UniqueFd> openCurrentNamespace() = 0;
    virtual kernel::Result<std::vector<kernel::LinkRecord>> listLinks() = 0;
    virtual kernel::Result<std::vector<kernel::AddressRecord>>
    listAddresses(const kernel::LinkRecord& link, std::uint8_t family) = 0;
    virtual kernel::Result<kernel::LinkRecord> getLink(std::int32_t index) = 0;
    virtual kernel::Result<kernel::NamespaceDirectory> listDirectory(const std::string& path) = 0;
    // An entry of that listing, opened relative to its directory.
    virtual kernel::Result<kernel::UniqueFd> openNamespace(kernel::NamespaceDirectory& listed,
                                                           const kernel::DirectoryEntry& entry) = 0;
    virtual kernel::Status switchNamespace(int handle) = 0;
    virtual kernel::Status closeNamespace(kernel::UniqueFd& handle) = 0;
    // The id under which the current namespace knows the handle's.
    virtual kernel::Result<std::int32_t> namespaceIdOf(int handle) = 0;

  protected:
    ~System() = default;
};

System& kernelSystem();

} // namespace lslink::report
