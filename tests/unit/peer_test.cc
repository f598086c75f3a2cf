#include "report/peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>

namespace {

// A small world of namespaces behind the search's interface. Namespace 0 is
// the starting one. Handles are real descriptors (on /dev/null), so that
// they can be owned and closed like the real ones. Every call is logged, so
// that a case can check the order of opens, enters, listings and restores.
struct FakeNamespace {
    std::vector<LinkRecord> links;
    std::map<int, std::int32_t> ids; // the id under which it knows namespace N
    bool listingFails = false;
    bool idQueryFails = false;
};

class FakeSystem final : public NamespaceOps {
  public:
    std::map<int, FakeNamespace> namespaces;
    std::vector<std::string> entries;          // names under netnsDir, in order
    std::set<std::string> specialEntries;      // FIFOs, sockets, devices
    std::map<std::string, int> entryNamespace; // missing: not a namespace file
    std::set<std::string> unopenable;
    bool scanFails = false;
    bool restoreFails = false;
    std::vector<std::string> calls;

    FakeSystem() : origin_(descriptor()) { handles_[origin_.get()] = 0; }

    int origNS() const { return origin_.get(); }

    Result<std::vector<LinkRecord>> listLinks() override {
        calls.push_back("links " + name(current_));
        const FakeNamespace& ns = namespaces[current_];
        if (ns.listingFails)
            return Failure{makeError("invalid argument")};
        return ns.links;
    }
    Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) override {
        calls.push_back("list " + path);
        if (scanFails)
            return Failure{makeError("no such file or directory")};
        std::vector<DirectoryEntry> listed;
        for (const std::string& entry : entries)
            listed.push_back(
                {entry, specialEntries.count(entry) ? EntryType::special : EntryType::file});
        return listed;
    }
    Result<UniqueFd> openNamespace(const std::string& path) override {
        const std::string entry = path.substr(netnsDir.size());
        calls.push_back("open " + entry);
        if (unopenable.count(entry))
            return Failure{makeError("permission denied")};
        UniqueFd handle = descriptor();
        const auto found = entryNamespace.find(entry);
        handles_[handle.get()] = found == entryNamespace.end() ? -1 : found->second;
        return handle;
    }
    Status switchNamespace(int handle) override {
        const int target = handles_.at(handle);
        calls.push_back("enter " + name(target));
        if (target < 0 || (target == 0 && restoreFails))
            return Failure{makeError("invalid argument")};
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
            return Failure{makeError("invalid argument")};
        const auto id = ns.ids.find(target);
        return id == ns.ids.end() ? kNamespaceIdNotAssigned : id->second;
    }

    int current() const { return current_; }
    std::size_t openHandles() const { return handles_.size() - 1; }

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
    int current_ = 0;
};

LinkRecord veth(std::string name, std::int32_t index, std::uint32_t parent,
                std::optional<std::int32_t> netnsId = {}) {
    LinkRecord link;
    link.name = std::move(name);
    link.index = index;
    link.parentIndex = parent;
    link.kind = "veth";
    link.linkNetnsId = netnsId;
    return link;
}

struct PeerCase {
    const char* name = "";
    std::function<void(FakeSystem&)> build = {}; // fills namespace 0's links first
    std::string reported = {};                   // the name of the link searched for
    PeerPlace place = PeerPlace::notFound;
    std::string namespaceName = {};
    std::string peerName = {};
    std::vector<std::string> calls = {}; // checked when not empty
};

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

// Two named namespaces "a" (1) and "b" (2) and the entries for them.
void twoNamespaces(FakeSystem& s) {
    s.entries = {"a", "b"};
    s.entryNamespace = {{"a", 1}, {"b", 2}};
}

class PeerSearchTest : public testing::TestWithParam<PeerCase> {};

TEST_P(PeerSearchTest, Finds) {
    const PeerCase& c = GetParam();
    FakeSystem system;
    c.build(system);
    const std::vector<LinkRecord>& links = system.namespaces[0].links;
    const LinkRecord* reported = nullptr;
    for (const LinkRecord& link : links)
        if (link.name == c.reported)
            reported = &link;
    ASSERT_NE(reported, nullptr);

    const PeerFinding finding = findVethPeer(*reported, links, system.origNS(), system);
    EXPECT_EQ(finding.place, c.place);
    EXPECT_EQ(finding.namespaceName, c.namespaceName);
    EXPECT_EQ(finding.peerName, c.peerName);
    EXPECT_FALSE(finding.scanFailed);
    EXPECT_FALSE(finding.restoreError);
    EXPECT_EQ(system.current(), 0);
    EXPECT_EQ(system.openHandles(), 0u);
    if (!c.calls.empty()) {
        EXPECT_EQ(system.calls, c.calls);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PeerSearchTest,
    testing::Values(
        PeerCase{.name = "local_pair_needs_no_directory",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("vb", 3, 2), veth("va", 2, 3)};
                     },
                 .reported = "va",
                 .place = PeerPlace::local,
                 .peerName = "vb",
                 .calls = {}},
        // h1's parent index is its peer's index in d, equal to h0's index.
        PeerCase{.name = "local_index_collision_with_a_remote_pair",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 2, 0), veth("h1", 3, 2, 1)};
                         twoNamespaces(s);
                         s.namespaces[1].links = {veth("c0", 2, 2, 0)};
                         s.namespaces[1].ids = {{0, 0}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::named,
                 .namespaceName = "a",
                 .peerName = "c0"},
        PeerCase{.name = "local_candidate_must_point_back",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 7), veth("h1", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::notFound},
        PeerCase{.name = "local_candidate_with_a_netnsid_is_not_local",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3), veth("h1", 3, 2, 4)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::notFound},
        PeerCase{.name = "link_with_a_netnsid_has_no_local_peer",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 4), veth("h1", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::notFound},
        PeerCase{.name = "stacked_non_veth_is_never_a_peer",
                 .build =
                     [](FakeSystem& s) {
                         LinkRecord macvlan = veth("mv", 3, 2);
                         macvlan.kind = "macvlan";
                         s.namespaces[0].links = {veth("h0", 2, 3), macvlan};
                     },
                 .reported = "h0",
                 .place = PeerPlace::notFound},
        // A pair local to "a" that happens to point at h0's index.
        PeerCase{.name = "remote_pair_local_to_its_namespace_is_rejected",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         twoNamespaces(s);
                         s.namespaces[1].links = {veth("p", 2, 3), veth("q", 3, 2)};
                         s.namespaces[2].links = {veth("c0", 3, 2, 0)};
                         s.namespaces[2].ids = {{0, 0}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::named,
                 .namespaceName = "b",
                 .peerName = "c0",
                 .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "close a",
                           "enter start", "open b", "enter b", "links b", "id of start in b",
                           "close b", "enter start"}},
        // Run inside "blue": the entry "blue" is the starting namespace, in
        // which it has no id for itself.
        PeerCase{.name = "the_link_itself_seen_through_its_own_entry",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("veth-blue", 2, 2, 0)};
                         s.entries = {"blue", "red"};
                         s.entryNamespace = {{"blue", 0}, {"red", 1}};
                         s.namespaces[0].ids = {{1, 0}};
                         s.namespaces[1].links = {veth("veth-red", 2, 2, 0)};
                         s.namespaces[1].ids = {{0, 0}};
                     },
                 .reported = "veth-blue",
                 .place = PeerPlace::named,
                 .namespaceName = "red",
                 .peerName = "veth-red"},
        // "a" knows the starting namespace as 1; its candidate's peer is in
        // the namespace it calls 0.
        PeerCase{.name = "candidate_whose_peer_is_elsewhere_is_rejected",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         twoNamespaces(s);
                         s.namespaces[1].links = {veth("spoof", 3, 2, 0)};
                         s.namespaces[1].ids = {{0, 1}, {3, 0}};
                         s.namespaces[2].links = {veth("c0", 3, 2, 5)};
                         s.namespaces[2].ids = {{0, 5}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::named,
                 .namespaceName = "b",
                 .peerName = "c0"},
        PeerCase{.name = "no_id_for_the_starting_namespace_rejects",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         twoNamespaces(s);
                         s.namespaces[1].links = {veth("x", 3, 2, -1)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::notFound},
        // Old kernels: no RTM_GETNSID, or no netnsids at all.
        PeerCase{.name = "failed_id_query_leaves_the_index_checks",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         twoNamespaces(s);
                         s.namespaces[1].links = {veth("c0", 3, 2, 0)};
                         s.namespaces[1].idQueryFails = true;
                     },
                 .reported = "h0",
                 .place = PeerPlace::named,
                 .namespaceName = "a",
                 .peerName = "c0"},
        PeerCase{.name = "kernel_without_netnsids",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3)};
                         twoNamespaces(s);
                         s.namespaces[2].links = {veth("c0", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::named,
                 .namespaceName = "b",
                 .peerName = "c0",
                 .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "close a",
                           "enter start", "open b", "enter b", "links b", "close b",
                           "enter start"}},
        PeerCase{.name = "id_asked_once_per_namespace",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         s.entries = {"a"};
                         s.entryNamespace = {{"a", 1}};
                         s.namespaces[1].links = {veth("x", 3, 2, 4), veth("y", 3, 2, 0)};
                         s.namespaces[1].ids = {{0, 0}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::named,
                 .namespaceName = "a",
                 .peerName = "y",
                 .calls = {"list /var/run/netns/", "open a", "enter a", "links a",
                           "id of start in a", "close a", "enter start"}},
        PeerCase{.name = "first_entry_wins_and_later_ones_stay_closed",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3)};
                         s.entries = {"Zeta", "alpha"};
                         s.entryNamespace = {{"Zeta", 1}, {"alpha", 2}};
                         s.namespaces[1].links = {veth("z", 3, 2)};
                         s.namespaces[2].links = {veth("a", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::named,
                 .namespaceName = "Zeta",
                 .peerName = "z",
                 .calls = {"list /var/run/netns/", "open Zeta", "enter Zeta", "links Zeta",
                           "close Zeta", "enter start"}},
        PeerCase{.name = "entries_that_fail_are_passed_over",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3)};
                         s.entries = {"a-locked", "b-file", "bb-fifo", "c-broken", "d"};
                         s.specialEntries = {"bb-fifo"};
                         s.entryNamespace = {{"c-broken", 1}, {"d", 2}, {"bb-fifo", 3}};
                         s.unopenable = {"a-locked"};
                         s.namespaces[1].listingFails = true;
                         s.namespaces[1].links = {veth("wrong", 3, 2)};
                         s.namespaces[2].links = {veth("c0", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::named,
                 .namespaceName = "d",
                 .peerName = "c0",
                 .calls = {"list /var/run/netns/", "open a-locked", "open b-file", "enter file",
                           "close file", "open c-broken", "enter c-broken", "links c-broken",
                           "close c-broken", "enter start", "open d", "enter d", "links d",
                           "close d", "enter start"}},
        PeerCase{.name = "empty_directory",
                 .build = [](FakeSystem& s) { s.namespaces[0].links = {veth("h0", 2, 3, 0)}; },
                 .reported = "h0",
                 .place = PeerPlace::notFound,
                 .calls = {"list /var/run/netns/"}}),
    [](const testing::TestParamInfo<PeerCase>& p) { return std::string(p.param.name); });

TEST(PeerSearch, UnreadableDirectoryIsAScanFailure) {
    FakeSystem system;
    system.scanFails = true;
    system.namespaces[0].links = {veth("h0", 2, 3, 0)};
    const PeerFinding finding = findVethPeer(system.namespaces[0].links[0],
                                             system.namespaces[0].links, system.origNS(), system);
    EXPECT_TRUE(finding.scanFailed);
    EXPECT_EQ(finding.place, PeerPlace::notFound);
    EXPECT_EQ(system.calls, std::vector<std::string>{"list /var/run/netns/"});
}

// A failed move back stops the search at once, keeping what it found.
TEST(PeerSearch, FailedRestoreStopsTheSearch) {
    for (const bool peerInFirst : {true, false}) {
        FakeSystem system;
        system.restoreFails = true;
        system.namespaces[0].links = {veth("h0", 2, 3)};
        twoNamespaces(system);
        system.namespaces[peerInFirst ? 1 : 2].links = {veth("c0", 3, 2)};
        const PeerFinding finding = findVethPeer(
            system.namespaces[0].links[0], system.namespaces[0].links, system.origNS(), system);
        ASSERT_TRUE(finding.restoreError);
        EXPECT_EQ(finding.place, peerInFirst ? PeerPlace::named : PeerPlace::notFound);
        EXPECT_EQ(finding.peerName, peerInFirst ? "c0" : "");
        EXPECT_EQ(system.calls.back(), "enter start");
        EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "open b"), 0);
    }
}

} // namespace
