// A small world of namespaces behind the report's System, for the peer
// search and the report.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/errors.h"
#include "report/peer.h"
#include "report/system.h"

namespace fake {

using namespace lslink::kernel;
using namespace lslink::report;

// Namespace 0 is the starting one. Handles are real descriptors (on
// /dev/null), so that they can be owned and closed like the real ones. Every
// call is logged, so that a case can check the order of opens, enters,
// listings and restores.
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

    FakeSystem() : origin_(descriptor()) {
        handles_[origin_.get()] = 0;
        origins_.insert(origin_.get());
    }

    int origNS() const { return origin_.get(); }

    Result<UniqueFd> openCurrentNamespace() override {
        calls.push_back("open current");
        if (currentNamespaceFails)
            return Failure{*currentNamespaceFails};
        UniqueFd handle(dup(origin_.get()));
        handles_[handle.get()] = 0;
        origins_.insert(handle.get());
        return handle;
    }
    Result<std::vector<AddressRecord>> listAddresses(const LinkRecord& link,
                                                     std::uint8_t family) override {
        calls.push_back("addresses " + std::to_string(link.index) + " in " + name(current_));
        FakeNamespace& ns = namespaces[current_];
        if (ns.addressListingFails.count(link.index))
            return Failure{interruptedDump()};
        std::vector<AddressRecord> selected;
        for (const AddressRecord& address : ns.addresses[link.index])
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
                {entry, specialEntries.count(entry) > 0 ? EntryKind::Other : EntryKind::File});
        return listed;
    }
    Result<UniqueFd> openNamespace(NamespaceDirectory& /*listed*/,
                                   const DirectoryEntry& listedEntry) override {
        const std::string& entry = listedEntry.name;
        calls.push_back("open " + entry);
        if (unopenable.count(entry))
            return Failure{systemError(EACCES)};
        UniqueFd handle = descriptor();
        const auto found = entryNamespace.find(entry);
        handles_[handle.get()] = found == entryNamespace.end() ? -1 : found->second;
        return handle;
    }
    Status switchNamespace(int handle) override {
        const int target = handles_.at(handle);
        calls.push_back("enter " + name(target));
        if (target < 0 || (target == 0 && restoreFails))
            return Failure{systemError(EINVAL)};
        current_ = target;
        return {};
    }
    Status closeNamespace(UniqueFd& handle) override {
        calls.push_back("close " + name(handles_.at(handle.get())));
        handles_.erase(handle.get());
        (void)handle.close();
        return {};
    }
    Result<std::int32_t> namespaceIdOf(int handle) override {
        const int target = handles_.at(handle);
        calls.push_back("id of " + name(target) + " in " + name(current_));
        const FakeNamespace& ns = namespaces[current_];
        if (ns.idQueryFails)
            return Failure{systemError(EINVAL)};
        const auto id = ns.ids.find(target);
        return id == ns.ids.end() ? kNamespaceIdNotAssigned : id->second;
    }

    int current() const { return current_; }
    std::size_t openHandles() const { return handles_.size() - origins_.size(); }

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
    static UniqueFd descriptor() { return UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC)); }

    UniqueFd origin_;
    std::map<int, int> handles_; // descriptor: namespace, -1 for other files
    std::set<int> origins_;      // handles on the starting namespace
    int current_ = 0;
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
