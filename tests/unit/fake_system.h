// A small world of namespaces behind the report's System, for the peer
// search and the report.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "report/peer.h"
#include "report/system.h"

namespace fake {

using namespace lslink::kernel;
using namespace lslink::report;

// Namespace 0 is the starting one. Everything lives in memory: a handle is a
// number that the fake maps to its namespace until the handle is closed.
// Every call is logged, so that a case can check the order of opens,
// enters, listings, closes and restores.
struct FakeNamespace {
    std::vector<LinkRecord> links;
    std::map<std::int32_t, std::vector<AddressRecord>> addresses; // by link index
    std::set<std::int32_t> addressListingFails;
    std::map<int, std::int32_t> ids; // the id under which it knows namespace N
    bool listingFails = false;
    bool idQueryFails = false;
};

class FakeSystem final : public System {
  public:
    std::map<int, FakeNamespace> namespaces;
    std::vector<std::string> entries;          // names under netnsDir, in order
    std::set<std::string> specialEntries;      // FIFOs, sockets, devices
    std::map<std::string, int> entryNamespace; // missing: not a namespace file
    std::set<std::string> unopenable;
    bool scanFails = false;
    bool restoreFails = false;
    std::optional<Error> currentNamespaceFails;
    // What getLink finds in the starting namespace instead of its listed
    // record: another link, or none (nullopt).
    std::map<std::int32_t, std::optional<LinkRecord>> nowInStart;
    std::vector<std::string> calls;

    FakeSystem() : origin_(handleOn(0)) { origins_.insert(keyOf(origin_)); }

    // The starting namespace's handle, for cases that call the search
    // directly.
    const NamespaceHandle& origNS() const { return origin_; }

    Result<NamespaceHandle> openCurrentNamespace() override {
        calls.emplace_back("open current");
        if (currentNamespaceFails)
            return Failure{*currentNamespaceFails};
        NamespaceHandle handle = handleOn(0);
        origins_.insert(keyOf(handle));
        return handle;
    }
    Result<std::vector<AddressRecord>> listAddresses(std::int32_t linkIndex,
                                                     std::uint8_t family) override {
        calls.push_back("addresses " + std::to_string(linkIndex) + " in " + name(current_));
        FakeNamespace& ns = namespaces[current_];
        if (ns.addressListingFails.contains(linkIndex))
            return Failure{interruptedDump()};
        std::vector<AddressRecord> selected;
        for (const AddressRecord& address : ns.addresses[linkIndex])
            if (address.family == family)
                selected.push_back(address);
        return selected;
    }
    Result<LinkRecord> getLink(std::int32_t index) override {
        calls.push_back("link " + std::to_string(index) + " in " + name(current_));
        if (current_ == 0) {
            if (const auto replaced = nowInStart.find(index); replaced != nowInStart.end()) {
                if (!replaced->second)
                    return Failure{systemError(ENODEV)};
                return *replaced->second;
            }
        }
        for (const LinkRecord& link : namespaces[current_].links)
            if (link.index == index)
                return link;
        return Failure{systemError(ENODEV)};
    }
    Result<std::vector<LinkRecord>> listLinks() override {
        calls.push_back("links " + name(current_));
        const FakeNamespace& ns = namespaces[current_];
        if (ns.listingFails)
            return Failure{systemError(EINVAL)};
        return ns.links;
    }
    Result<NamespaceDirectory> listDirectory(const std::string& path) override {
        calls.push_back("list " + path);
        if (scanFails)
            return Failure{systemError(ENOENT)};
        NamespaceDirectory listed;
        for (const std::string& entry : entries)
            listed.entries.push_back(
                {entry, specialEntries.contains(entry) ? EntryKind::Other : EntryKind::File});
        return listed;
    }
    Result<NamespaceHandle> openNamespace(NamespaceDirectory& /*listed*/,
                                          const DirectoryEntry& listedEntry) override {
        const std::string& entry = listedEntry.name;
        calls.push_back("open " + entry);
        if (unopenable.contains(entry))
            return Failure{systemError(EACCES)};
        const auto found = entryNamespace.find(entry);
        return handleOn(found == entryNamespace.end() ? -1 : found->second);
    }
    Status switchNamespace(const NamespaceHandle& handle) override {
        const int target = handles_.at(keyOf(handle));
        calls.push_back("enter " + name(target));
        if (target < 0 || (target == 0 && restoreFails))
            return Failure{systemError(EINVAL)};
        current_ = target;
        return {};
    }
    Result<std::int32_t> namespaceIdOf(const NamespaceHandle& handle) override {
        const int target = handles_.at(keyOf(handle));
        calls.push_back("id of " + name(target) + " in " + name(current_));
        const FakeNamespace& ns = namespaces[current_];
        if (ns.idQueryFails)
            return Failure{systemError(EINVAL)};
        const auto id = ns.ids.find(target);
        return id == ns.ids.end() ? kNamespaceIdNotAssigned : id->second;
    }

    int current() const { return current_; }
    // Handles open on namespaces other than the starting one.
    std::size_t openHandles() const {
        std::size_t open = 0;
        for (const auto& [key, ns] : handles_)
            if (!origins_.contains(key))
                ++open;
        return open;
    }

    // Names a namespace by its first entry, the starting one "start".
    std::string name(int ns) const {
        if (ns == 0)
            return "start";
        for (const auto& [entry, number] : entryNamespace)
            if (number == ns)
                return entry;
        return "file";
    }

  private:
    // A handle on the namespace, -1 for a file that is not one.
    NamespaceHandle handleOn(int ns) {
        handles_[nextKey_] = ns;
        return makeHandle(nextKey_++);
    }
    // A handle closed twice, or one this fake never made, ends the case.
    void closeHandle(int key) noexcept override {
        const auto found = handles_.find(key);
        if (found == handles_.end())
            std::abort();
        try {
            calls.push_back("close " + name(found->second));
        } catch (const std::bad_alloc&) {
            // A case that fails allocations reads the report, not the log.
        }
        origins_.erase(key);
        handles_.erase(found);
    }

    std::map<int, int> handles_; // open handles: their namespace
    std::set<int> origins_;      // handles on the starting namespace
    int nextKey_ = 0;
    int current_ = 0;
    // Last: closed while the map above still exists.
    NamespaceHandle origin_;
};

inline LinkRecord veth(std::string name, std::int32_t index, std::uint32_t parent,
                       std::optional<std::int32_t> netnsId = {}) {
    LinkRecord link;
    link.name = std::move(name);
    link.index = index;
    link.parentIndex = parent;
    link.kind = "veth";
    link.linkNetnsId = netnsId;
    return link;
}

} // namespace fake
