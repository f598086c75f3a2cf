// The report's System on the running kernel: namespace handles are
// descriptors, the listings and ids come from the rtnetlink client.
#pragma once

#include <vector>

#include "kernel/rtnetlink.h"
#include "system.h"

namespace lslink::report {

class KernelSystem final : public System {
  public:
    explicit KernelSystem(kernel::RtnetlinkClient& client) : client_(client) {}

    kernel::Result<NamespaceHandle> openCurrentNamespace() override;
    kernel::Result<std::vector<kernel::LinkRecord>> listLinks() override;
    kernel::Result<std::vector<kernel::AddressRecord>> listAddresses(std::int32_t linkIndex,
                                                                     std::uint8_t family) override;
    kernel::Result<kernel::LinkRecord> getLink(std::int32_t index) override;
    kernel::Result<kernel::NamespaceDirectory> listDirectory(const std::string& path) override;
    kernel::Result<NamespaceHandle> openNamespace(kernel::NamespaceDirectory& listed,
                                                  const kernel::DirectoryEntry& entry) override;
    kernel::Status switchNamespace(const NamespaceHandle& handle) override;
    kernel::Result<std::int32_t> namespaceIdOf(const NamespaceHandle& handle) override;

  private:
    void closeHandle(int key) noexcept override;
    kernel::Result<NamespaceHandle> adopt(kernel::Result<kernel::UniqueFd> opened);

    kernel::RtnetlinkClient& client_;
    // What the directory listings read into, allocated at the first one.
    std::vector<char> directoryBuffer_;
};

} // namespace lslink::report
