/*
 * Implements the report's view of the system by forwarding each call to the kernel layer and
 * handing its result or error back unchanged. Namespace handles and directory listings go through
 * free functions; links, addresses and namespace ids go through one shared netlink client.
 */
#include "system.h"

#include "kernel/rtnetlink.h"

namespace lslink::report {

namespace {

class KernelSystem final : public System {
  public:
    kernel::Result<kernel::UniqueFd> openCurrentNamespace() override {
        return kernel::openCurrentNamespace();
    }
    kernel::Result<std::vector<kernel::LinkRecord>> listLinks() override {
        return client_.listLinks();
    }
    kernel::Result<std::vector<kernel::AddressRecord>> listAddresses(const kernel::LinkRecord& link,
                                                                     std::uint8_t family) override {
        return client_.listAddresses(link, family);
    }
    kernel::Result<kernel::LinkRecord> getLink(std::int32_t index) override {
        return client_.getLink(index);
    }
    kernel::Result<kernel::NamespaceDirectory> listDirectory(const std::string& path) override {
        return kernel::listDirectory(path);
    }
    kernel::Result<kernel::UniqueFd> openNamespace(kernel::NamespaceDirectory& listed,
                                                   const kernel::DirectoryEntry& entry) override {
        return kernel::openNamespace(listed, entry);
    }
    kernel::Status switchNamespace(int handle) override { return kernel::switchNamespace(handle); }
    kernel::Status closeNamespace(kernel::UniqueFd& handle) override {
        return kernel::closeNamespace(handle);
    }
    kernel::Result<std::int32_t> namespaceIdOf(int handle) override {
        return client_.namespaceIdOf(handle);
    }

  private:
    // Held by reference, so the client is neither created per call nor destroyed with this object,
    // and has to outlive it.
    kernel::RtnetlinkClient& client_ = kernel::kernelClient();
};

} // namespace

System& kernelSystem() {
    // Built on the first call, which is also when the client is fetched; later calls return the
    // same object.
    static KernelSystem system;
    return system;
}

} // namespace lslink::report
