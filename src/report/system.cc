#include "system.h"

#include "kernel/rtnetlink.h"

namespace {

class KernelSystem final : public System {
  public:
    Result<UniqueFd> openCurrentNamespace() override { return ::openCurrentNamespace(); }
    Result<std::vector<LinkRecord>> listLinks() override { return client_.listLinks(); }
    Result<std::vector<AddressRecord>> listAddresses(const LinkRecord& link,
                                                     std::uint8_t family) override {
        return client_.listAddresses(link, family);
    }
    Result<LinkRecord> getLink(std::int32_t index) override { return client_.getLink(index); }
    Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) override {
        return ::listDirectory(path);
    }
    Result<UniqueFd> openNamespace(const std::string& path) override {
        return ::openNamespace(path);
    }
    Status switchNamespace(int handle) override { return ::switchNamespace(handle); }
    Status closeNamespace(UniqueFd& handle) override { return ::closeNamespace(handle); }
    Result<std::int32_t> namespaceIdOf(int handle) override {
        return client_.namespaceIdOf(handle);
    }

  private:
    RtnetlinkClient& client_ = kernelClient();
};

} // namespace

System& kernelSystem() {
    static KernelSystem system;
    return system;
}
