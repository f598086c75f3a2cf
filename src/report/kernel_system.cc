/*
 * Carries out the report's system calls on the running kernel, through the rtnetlink client or the
 * kernel namespace functions. A descriptor that is opened becomes a handle in adopt, and keyOf
 * gives it back when the namespace is entered or its id is asked for. Errors go to the caller as
 * results.
 */
#include "kernel_system.h"

#include <unistd.h>
#include <utility>

namespace lslink::report {

// A failed open is passed on before value() is touched. On success release() takes the descriptor
// out of its UniqueFd, which would otherwise close it on return while the new handle still names
// it.
kernel::Result<NamespaceHandle> KernelSystem::adopt(kernel::Result<kernel::UniqueFd> opened) {
    if (!opened.ok())
        return opened.failure();
    return makeHandle(opened.value().release());
}

kernel::Result<NamespaceHandle> KernelSystem::openCurrentNamespace() {
    return adopt(kernel::openCurrentNamespace());
}

kernel::Result<std::vector<kernel::LinkRecord>> KernelSystem::listLinks() {
    return client_.listLinks();
}

kernel::Result<std::vector<kernel::AddressRecord>>
KernelSystem::listAddresses(std::int32_t linkIndex, std::uint8_t family) {
    return client_.listAddresses(linkIndex, family);
}

kernel::Result<kernel::LinkRecord> KernelSystem::getLink(std::int32_t index) {
    return client_.getLink(index);
}

kernel::Result<kernel::NamespaceDirectory> KernelSystem::listDirectory(const std::string& path) {
    // The buffer is a member, so later listings can reuse its storage.
    return kernel::listDirectory(path, directoryBuffer_);
}

kernel::Result<NamespaceHandle> KernelSystem::openNamespace(kernel::NamespaceDirectory& listed,
                                                            const kernel::DirectoryEntry& entry) {
    return adopt(kernel::openNamespace(listed, entry));
}

kernel::Status KernelSystem::switchNamespace(const NamespaceHandle& handle) {
    return kernel::switchNamespace(keyOf(handle));
}

kernel::Result<std::int32_t> KernelSystem::namespaceIdOf(const NamespaceHandle& handle) {
    return client_.namespaceIdOf(keyOf(handle));
}

// close(2) on Linux releases the descriptor even when it fails, and a
// namespace file has nothing to flush: nothing is lost by not reporting it.
void KernelSystem::closeHandle(int key) noexcept {
    (void)kernel::UniqueFd(key);
}

} // namespace lslink::report
