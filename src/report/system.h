// Everything the report asks of the system, behind one interface: the
// namespace handles, the listings of links and addresses, one link by index,
// the directory of named namespaces and namespace ids. The thread's
// namespace is state that lives behind it: the listings and namespaceIdOf
// act on whichever namespace the last successful switchNamespace entered.
// KernelSystem (kernel_system.h) is the real one; tests fake it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/netlink.h"
#include "kernel/netns.h"
#include "kernel/result.h"

namespace lslink::report {

class System;

// A namespace held open: only the System that made it knows what it stands
// for, and that System closes it when the handle goes, or at reset(). It
// keeps its namespace alive for as long as it is held.
class NamespaceHandle {
  public:
    NamespaceHandle() = default;
    NamespaceHandle(NamespaceHandle&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), key_(other.key_) {}
    NamespaceHandle& operator=(NamespaceHandle&& other) noexcept {
        if (this != &other) {
            reset();
            owner_ = std::exchange(other.owner_, nullptr);
            key_ = other.key_;
        }
        return *this;
    }
    NamespaceHandle(const NamespaceHandle&) = delete;
    NamespaceHandle& operator=(const NamespaceHandle&) = delete;
    ~NamespaceHandle() { reset(); }

    // Closes it now; nothing happens to a handle that is already closed.
    void reset() noexcept;
    bool held() const { return owner_ != nullptr; }

  private:
    friend class System;
    NamespaceHandle(System& owner, int key) : owner_(&owner), key_(key) {}

    System* owner_ = nullptr;
    int key_ = -1; // the owner's own number for it
};

class System {
  public:
    virtual kernel::Result<NamespaceHandle> openCurrentNamespace() = 0;
    virtual kernel::Result<std::vector<kernel::LinkRecord>> listLinks() = 0;
    virtual kernel::Result<std::vector<kernel::AddressRecord>>
    listAddresses(std::int32_t linkIndex, std::uint8_t family) = 0;
    virtual kernel::Result<kernel::LinkRecord> getLink(std::int32_t index) = 0;
    virtual kernel::Result<kernel::NamespaceDirectory> listDirectory(const std::string& path) = 0;
    // An entry of that listing, opened relative to its directory.
    virtual kernel::Result<NamespaceHandle> openNamespace(kernel::NamespaceDirectory& listed,
                                                          const kernel::DirectoryEntry& entry) = 0;
    virtual kernel::Status switchNamespace(const NamespaceHandle& handle) = 0;
    // The id under which the current namespace knows the handle's.
    virtual kernel::Result<std::int32_t> namespaceIdOf(const NamespaceHandle& handle) = 0;

  protected:
    ~System() = default;

    // For implementations: a handle that this System will be asked to
    // close, and what a handle stands for (-1 for a closed one).
    NamespaceHandle makeHandle(int key) { return NamespaceHandle(*this, key); }
    static int keyOf(const NamespaceHandle& handle) { return handle.held() ? handle.key_ : -1; }

  private:
    friend class NamespaceHandle;
    // Called once for each handle made, when it is closed. A failure to
    // close is not reported: the handle is gone either way.
    virtual void closeHandle(int key) noexcept = 0;
};

inline void NamespaceHandle::reset() noexcept {
    if (System* owner = std::exchange(owner_, nullptr))
        owner->closeHandle(key_);
}

} // namespace lslink::report
