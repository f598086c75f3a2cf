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

class System {
  public:
    virtual Result<UniqueFd> openCurrentNamespace() = 0;
    virtual Result<std::vector<LinkRecord>> listLinks() = 0;
    virtual Result<std::vector<AddressRecord>> listAddresses(const LinkRecord& link,
                                                             std::uint8_t family) = 0;
    virtual Result<LinkRecord> getLink(std::int32_t index) = 0;
    virtual Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) = 0;
    virtual Result<UniqueFd> openNamespace(const std::string& path) = 0;
    virtual Status switchNamespace(int handle) = 0;
    virtual Status closeNamespace(UniqueFd& handle) = 0;
    // The id under which the current namespace knows the handle's.
    virtual Result<std::int32_t> namespaceIdOf(int handle) = 0;

  protected:
    ~System() = default;
};

System& kernelSystem();
