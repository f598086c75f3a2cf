// The report's System over a World, with the kernel's semantics: listings
// are made in the thread's current namespace, namespaceIdOf answers what
// the current namespace calls the handle's namespace, a handle keeps its
// namespace alive after its entry is gone, and a switch that fails leaves
// the thread where it was. The events of the scenario happen between
// calls: one for call N is applied when call N is made, before it acts.
//
// It writes down the history of the run: every call, what it was given and
// what it answered, with facts that only the world knows (which link is
// which, whose end is whose), for the oracle.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/system.h"
#include "scenario.h"
#include "world.h"

namespace model {

enum class CallKind : std::uint8_t {
    OpenCurrent,
    ListLinks,
    ListAddresses,
    GetLink,
    ListDirectory,
    OpenNamespace,
    Switch,
    NamespaceId,
    Close,
};

// A link as a listing showed it, and who it is.
struct Listed {
    lslink::kernel::LinkRecord record;
    int uid = 0;
    int partner = 0; // veth: the other end's uid
};

struct Call {
    CallKind kind = CallKind::OpenCurrent;
    int number = 0;
    int nsBefore = 0; // the thread's namespace when the call was made
    int nsAfter = 0;
    int handle = -1;   // the handle made (opens) or given (switch, id, close)
    int handleNs = -1; // its namespace; -1 for a handle on a file that is not one
    std::string entry; // an open: the entry's name
    bool ok = true;
    bool injected = false; // failed by an event
    std::string error;
    std::int32_t index = 0;  // getLink, listAddresses
    std::uint8_t family = 0; // listAddresses
    int changes = 0;         // changes to the world made by events before this call
    unsigned generation = 0; // of the starting namespace, when the call acted
    // listDirectory: the directory could not be listed, whatever the
    // listing makes of it: missing, unreadable, or an entry whose status
    // cannot be read.
    bool unlistable = false;
    std::vector<Listed> links;                            // listLinks, getLink
    std::vector<lslink::kernel::AddressRecord> addresses; // listAddresses
};

// What the oracle reads of a starting namespace at one generation: for
// each link of the start listing, the link now at its index if that one
// still shows the listed name, hardware address, parent index and netnsid
// (the listed link, or one made again just like it), and its other end.
struct StartView {
    std::vector<int> sameAsListed; // uid, or 0 when the link at the index shows otherwise
    std::vector<int> partnerOfSame;
};

struct History {
    std::vector<Call> calls;
    std::map<unsigned, StartView> views; // by generation, from the start listing on
    std::vector<std::string> misuse;     // what the report did that the system forbids
    int startNamespace = kStart;
    std::optional<World> worldAtListing; // as the start listing left it
};

class ModelSystem final : public lslink::report::System {
  public:
    ModelSystem(World& world, std::vector<Event> events);
    ModelSystem(const ModelSystem&) = delete;
    ModelSystem& operator=(const ModelSystem&) = delete;
    ~ModelSystem() = default;

    lslink::kernel::Result<lslink::report::NamespaceHandle> openCurrentNamespace() override;
    lslink::kernel::Result<std::vector<lslink::kernel::LinkRecord>> listLinks() override;
    lslink::kernel::Result<std::vector<lslink::kernel::AddressRecord>>
    listAddresses(std::int32_t linkIndex, std::uint8_t family) override;
    lslink::kernel::Result<lslink::kernel::LinkRecord> getLink(std::int32_t index) override;
    lslink::kernel::Result<lslink::kernel::NamespaceDirectory>
    listDirectory(const std::string& path) override;
    lslink::kernel::Result<lslink::report::NamespaceHandle>
    openNamespace(lslink::kernel::NamespaceDirectory& listed,
                  const lslink::kernel::DirectoryEntry& entry) override;
    lslink::kernel::Status switchNamespace(const lslink::report::NamespaceHandle& handle) override;
    lslink::kernel::Result<std::int32_t>
    namespaceIdOf(const lslink::report::NamespaceHandle& handle) override;

    const History& history() const { return history_; }
    History takeHistory() { return std::move(history_); }
    int callsMade() const { return static_cast<int>(history_.calls.size()); }
    std::size_t handlesOpen() const { return handles_.size(); }
    const World& world() const { return world_; }

  private:
    void closeHandle(int key) noexcept override;

    // Starts a call: applies the events due, and tells whether one failed it.
    Call& begin(CallKind kind);
    bool failing(Call& call, std::string_view text);
    void apply(const Event& event);
    void see(Call& call);
    lslink::report::NamespaceHandle handleOn(int ns);
    int namespaceOfHandle(const lslink::report::NamespaceHandle& handle) const;

    World& world_;
    std::vector<Event> events_;
    std::vector<bool> fired_;
    std::map<int, int> handles_; // key: its namespace, -1 for a file that is not one
    int nextKey_ = 100;
    int changes_ = 0;
    bool inCall_ = false;
    bool pendingFailure_ = false;
    std::string pendingText_;
    // The start listing, once made: what the views are about.
    bool listedStart_ = false;
    std::vector<Listed> startListing_;
    History history_;
};

} // namespace model
