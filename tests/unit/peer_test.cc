/*
 * Runs findVethPeer against a simulated system of network namespaces and checks where it places a
 * veth's peer: beside the link, in a named namespace, or nowhere. The tests fill a FakeSystem, in
 * which namespace 0 is the starting one, with links, directory entries and the ids that namespaces
 * give one another, then compare the finding and often the exact log of system calls. That log
 * matters as much as the result, because it shows when a handle is closed, when the search returns
 * to the start and which entries are never opened. A table of rows covers the matching rules;
 * separate tests cover the last look at the link, the id asked from the starting side, an
 * unreadable directory and a failed return.
 */
#include "report/peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fake_system.h"

// FakeSystem and veth(), and the kernel's and the report's names they use.
using namespace fake;

namespace {

// One row of the table: how to set up the system, which link to search for, and the finding
// expected. Every member has a default, so a row writes only what it needs, in declaration order
// as designated initializers demand. A name left out is still compared, as the empty string, and a
// place left out means NotFound.
struct PeerCase {
    const char* name = "";
    // Each row must set this: the test calls it unchecked, and calling an empty std::function
    // throws std::bad_function_call.
    std::function<void(FakeSystem&)> build = {}; // fills namespace 0's links first
    std::string reported = {};                   // the name of the link searched for
    PeerPlace place = PeerPlace::NotFound;
    std::string namespaceName = {};
    std::string peerName = {};
    std::vector<std::string> calls = {}; // checked when not empty
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// one as PeerCase. With it a failing row is printed by name and not as the raw bytes of the
// struct.
void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

// Two named namespaces "a" (1) and "b" (2) and the entries for them.
void twoNamespaces(FakeSystem& s) {
    // Only the directory is filled here. Links and ids of namespaces 1 and 2 are the case's own to
    // set, and one left without links offers no candidate, as "a" does in kernel_without_netnsids.
    s.entries = {"a", "b"};
    s.entryNamespace = {{"a", 1}, {"b", 2}};
}

// Holds no state of its own: the system is built anew in the test body, so rows cannot influence
// one another.
class PeerSearchTest : public testing::TestWithParam<PeerCase> {};

// Builds the row's system, picks the link by name, searches, and compares the finding. What must
// hold however a search ends is checked here once for all rows: no failure flagged, the starting
// namespace current again, no handle open.
TEST_P(PeerSearchTest, Finds) {
    const PeerCase& c = GetParam();
    FakeSystem system;
    c.build(system);
    // The pointer taken below goes into this vector, so the links must be complete before the
    // lookup and must not be resized until the search has returned.
    const std::vector<LinkRecord>& links = system.namespaces[0].links;
    const LinkRecord* reported = nullptr;
    for (const LinkRecord& link : links)
        if (link.name == c.reported)
            reported = &link;
    // A row that names a link it never built stops here, before the null pointer is dereferenced.
    ASSERT_NE(reported, nullptr);

    // The link passed is itself an element of the list passed, so the search has to cope with
    // meeting it among the local candidates.
    const PeerFinding finding = findVethPeer(*reported, links, system.origNS(), system);
    EXPECT_EQ(finding.place, c.place);
    EXPECT_EQ(finding.namespaceName, c.namespaceName);
    EXPECT_EQ(finding.peerName, c.peerName);
    // Holds for the rows with an empty directory and with broken entries too: a single entry that
    // cannot be used is not a failed scan.
    EXPECT_FALSE(finding.scanFailed);
    EXPECT_FALSE(finding.restoreError);
    EXPECT_EQ(system.current(), 0);
    EXPECT_EQ(system.openHandles(), 0u);
    if (!c.calls.empty()) {
        EXPECT_EQ(system.calls, c.calls);
    }
}

// No prefix: the fixture names the cases, and ctest's lines stay short.
INSTANTIATE_TEST_SUITE_P(
    , PeerSearchTest,
    testing::Values(
        PeerCase{.name = "local_pair_needs_no_directory",
                 .build =
                     [](FakeSystem& s) {
                         // The numbers given to veth() are the link's index and its peer's index.
                         // va has 2 and names 3, vb has 3 and names 2, so they name each other; vb
                         // comes first in the list, so the search may not look only behind the
                         // link.
                         s.namespaces[0].links = {veth("vb", 3, 2), veth("va", 2, 3)};
                     },
                 .reported = "va",
                 .place = PeerPlace::Local,
                 .peerName = "vb",
                 .calls = {}},
        // h1's parent index is its peer's index in d, equal to h0's index.
        PeerCase{.name = "index_collision_with_remote_pair",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 2, 0), veth("h1", 3, 2, 1)};
                         // Each pair is a namespace number and the id given to it. The start calls
                         // namespace 1 by id 0, which is h0's netnsid, and "a" calls the start 0,
                         // which is c0's, so both directions agree.
                         s.namespaces[0].ids = {{1, 0}};
                         twoNamespaces(s);
                         s.namespaces[1].links = {veth("c0", 2, 2, 0)};
                         s.namespaces[1].ids = {{0, 0}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "a",
                 .peerName = "c0"},
        // Without netnsids, a link whose peer elsewhere has the same index
        // points back at itself: it is passed over, and the search goes on.
        PeerCase{.name = "no_netnsids_link_not_its_own_peer",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 2)};
                         s.entries = {"a"};
                         s.entryNamespace = {{"a", 1}};
                         s.namespaces[1].links = {veth("c0", 2, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "a",
                 .peerName = "c0"},
        PeerCase{.name = "local_candidate_must_point_back",
                 .build =
                     [](FakeSystem& s) {
                         // h1 names index 2 and so claims h0, but h0 names 7. A claim from one
                         // side makes no pair.
                         s.namespaces[0].links = {veth("h0", 2, 7), veth("h1", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::NotFound},
        PeerCase{.name = "netnsid_candidate_is_not_local",
                 .build =
                     [](FakeSystem& s) {
                         // Indices 2 and 3 match both ways, yet h1's netnsid 4 puts its peer in
                         // another namespace, so h0 cannot be that peer.
                         s.namespaces[0].links = {veth("h0", 2, 3), veth("h1", 3, 2, 4)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::NotFound},
        PeerCase{.name = "link_with_netnsid_has_no_local_peer",
                 .build =
                     [](FakeSystem& s) {
                         // The mirror of the case before: now h0 carries the netnsid, and a local
                         // link with fitting indices must not be taken for its peer.
                         s.namespaces[0].links = {veth("h0", 2, 3, 4), veth("h1", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::NotFound},
        PeerCase{.name = "stacked_non_veth_is_never_a_peer",
                 .build =
                     [](FakeSystem& s) {
                         // Made from a veth with fitting indices and changed in its kind alone, so
                         // nothing but the kind can reject it.
                         LinkRecord macvlan = veth("mv", 3, 2);
                         macvlan.kind = "macvlan";
                         s.namespaces[0].links = {veth("h0", 2, 3), macvlan};
                     },
                 .reported = "h0",
                 .place = PeerPlace::NotFound},
        // A pair local to "a" that happens to point at h0's index.
        PeerCase{.name = "pair_inside_one_namespace_rejected",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         twoNamespaces(s);
                         // q has index 3 and names 2, just what h0 looks for, but unlike h0 it has
                         // no netnsid: its peer is p, beside it. That settles it without a query,
                         // so the calls go from "links a" straight to "close a".
                         s.namespaces[1].links = {veth("p", 2, 3), veth("q", 3, 2)};
                         s.namespaces[0].ids = {{2, 1}};
                         s.namespaces[2].links = {veth("c0", 3, 2, 0)};
                         s.namespaces[2].ids = {{0, 0}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "b",
                 .peerName = "c0",
                 .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "close a",
                           "enter start", "open b", "enter b", "links b", "id of start in b",
                           "enter start", "id of b in start", "close b", "link 2 in start"}},
        // Run inside "blue": the entry "blue" is the starting namespace, in
        // which it has no id for itself.
        PeerCase{.name = "link_itself_through_its_own_entry",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("veth-blue", 2, 2, 0)};
                         s.entries = {"blue", "red"};
                         s.entryNamespace = {{"blue", 0}, {"red", 1}};
                         // Entering "blue" lists veth-blue again, and its numbers 2 and 2 mirror
                         // themselves. Only namespace 1 has an id here, so no id for the start
                         // equals netnsid 0 and the link is not taken for its own peer. In "red"
                         // both sides answer 0.
                         s.namespaces[0].ids = {{1, 0}};
                         s.namespaces[1].links = {veth("veth-red", 2, 2, 0)};
                         s.namespaces[1].ids = {{0, 0}};
                     },
                 .reported = "veth-blue",
                 .place = PeerPlace::Named,
                 .namespaceName = "red",
                 .peerName = "veth-red"},
        // "a" knows the starting namespace as 1; its candidate's peer is in
        // the namespace it calls 0.
        PeerCase{.name = "candidate_peered_elsewhere_rejected",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         twoNamespaces(s);
                         s.namespaces[0].ids = {{2, 1}};
                         s.namespaces[1].links = {veth("spoof", 3, 2, 0)};
                         s.namespaces[1].ids = {{0, 1}, {3, 0}};
                         // An id means something only in the namespace that gives it. "b" calls
                         // the start 5 and the start calls "b" 1, so c0's 5 and h0's 1 fit
                         // together although the numbers differ.
                         s.namespaces[2].links = {veth("c0", 3, 2, 5)};
                         s.namespaces[2].ids = {{0, 5}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "b",
                 .peerName = "c0"},
        PeerCase{.name = "no_id_for_start_namespace_rejects",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         twoNamespaces(s);
                         // x fits by index, but its netnsid is -1, no id assigned, and "a" has no
                         // id for the start either. Two missing ids must not pass for equal ones.
                         s.namespaces[1].links = {veth("x", 3, 2, -1)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::NotFound},
        // A kernel that reports netnsids answers the id query: when the answer
        // cannot be had, even a candidate that would match is passed over,
        // and the walk goes on.
        PeerCase{.name = "failed_id_query_confirms_nothing",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         twoNamespaces(s);
                         s.namespaces[1].links = {veth("c0", 3, 2, 0)};
                         s.namespaces[1].ids = {{0, 0}};
                         // c0 would match if the query worked. Its failure also makes the start's
                         // side pointless to ask, so "a" is closed before the return and "id of a
                         // in start" never appears in the calls.
                         s.namespaces[1].idQueryFails = true;
                         // Both namespaces get the id 1 that h0 carries, so the start's side would
                         // accept either, and the failed query inside "a" alone decides.
                         s.namespaces[0].ids = {{1, 1}, {2, 1}};
                         s.namespaces[2].links = {veth("c1", 3, 2, 7)};
                         s.namespaces[2].ids = {{0, 7}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "b",
                 .peerName = "c1",
                 .calls = {"list /var/run/netns/", "open a", "enter a", "links a",
                           "id of start in a", "close a", "enter start", "open b", "enter b",
                           "links b", "id of start in b", "enter start", "id of b in start",
                           "close b", "link 2 in start"}},
        PeerCase{.name = "failed_id_query_ends_not_found",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         s.entries = {"a"};
                         s.entryNamespace = {{"a", 1}};
                         s.namespaces[1].links = {veth("c0", 3, 2, 0)};
                         // No later entry can help here, so the result is NotFound: the search
                         // does not fall back on the indices, which do fit.
                         s.namespaces[1].idQueryFails = true;
                     },
                 .reported = "h0",
                 .place = PeerPlace::NotFound},
        // Old kernels: no netnsids at all; the indices decide.
        PeerCase{.name = "kernel_without_netnsids",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3)};
                         twoNamespaces(s);
                         // Neither side has a netnsid, so 2 naming 3 and 3 naming 2 is enough and
                         // no id is asked. The link is still read once more at the end.
                         s.namespaces[2].links = {veth("c0", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "b",
                 .peerName = "c0",
                 .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "close a",
                           "enter start", "open b", "enter b", "links b", "close b", "enter start",
                           "link 2 in start"}},
        PeerCase{.name = "id_asked_once_per_namespace",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3, 1)};
                         s.entries = {"a"};
                         s.entryNamespace = {{"a", 1}};
                         s.namespaces[0].ids = {{1, 1}};
                         // Both links fit h0 by index, so both need the id "a" gives the start,
                         // which is 0: x with 4 fails, y with 0 passes. The calls show a single
                         // "id of start in a" for the two comparisons.
                         s.namespaces[1].links = {veth("x", 3, 2, 4), veth("y", 3, 2, 0)};
                         s.namespaces[1].ids = {{0, 0}};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "a",
                 .peerName = "y",
                 .calls = {"list /var/run/netns/", "open a", "enter a", "links a",
                           "id of start in a", "enter start", "id of a in start", "close a",
                           "link 2 in start"}},
        PeerCase{.name = "first_entry_wins_later_stay_closed",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3)};
                         // Both namespaces hold a fitting veth, so order decides. "Zeta" comes
                         // first, as it also would in byte order, where capitals precede small
                         // letters, and "alpha" is never opened.
                         s.entries = {"Zeta", "alpha"};
                         s.entryNamespace = {{"Zeta", 1}, {"alpha", 2}};
                         s.namespaces[1].links = {veth("z", 3, 2)};
                         s.namespaces[2].links = {veth("a", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "Zeta",
                 .peerName = "z",
                 .calls = {"list /var/run/netns/", "open Zeta", "enter Zeta", "links Zeta",
                           "close Zeta", "enter start", "link 2 in start"}},
        PeerCase{.name = "entries_that_fail_are_passed_over",
                 .build =
                     [](FakeSystem& s) {
                         s.namespaces[0].links = {veth("h0", 2, 3)};
                         // The entries fail at successive steps: "a-locked" cannot be opened,
                         // "b-file" opens but cannot be entered, "c-broken" is entered but cannot
                         // be listed. Each step must undo just what was done before it, so
                         // "b-file" needs a close and "c-broken" a close and a return to the
                         // start.
                         s.entries = {"a-locked", "b-file", "bb-fifo", "c-broken", "d"};
                         // Leaves no trace in the calls, so it has to be recognised before it is
                         // opened: opening a FIFO for reading can block until a writer appears.
                         s.specialEntries = {"bb-fifo"};
                         s.entryNamespace = {{"c-broken", 1}, {"d", 2}, {"bb-fifo", 3}};
                         s.unopenable = {"a-locked"};
                         s.namespaces[1].listingFails = true;
                         // This link fits h0, so a search that used the links of a failed listing
                         // would report "wrong" instead of c0.
                         s.namespaces[1].links = {veth("wrong", 3, 2)};
                         s.namespaces[2].links = {veth("c0", 3, 2)};
                     },
                 .reported = "h0",
                 .place = PeerPlace::Named,
                 .namespaceName = "d",
                 .peerName = "c0",
                 .calls = {"list /var/run/netns/", "open a-locked", "open b-file", "enter file",
                           "close file", "open c-broken", "enter c-broken", "links c-broken",
                           "close c-broken", "enter start", "open d", "enter d", "links d",
                           "close d", "enter start", "link 2 in start"}},
        PeerCase{.name = "empty_directory",
                 .build = [](FakeSystem& s) { s.namespaces[0].links = {veth("h0", 2, 3, 0)}; },
                 .reported = "h0",
                 .place = PeerPlace::NotFound,
                 .calls = {"list /var/run/netns/"}}),
    [](const testing::TestParamInfo<PeerCase>& p) { return std::string(p.param.name); });

// After a remote match the kernel is asked for the link once more: its index
// may belong to another link by now.
TEST(PeerSearch, RemoteMatchNeedsTheLinkAsListed) {
    LinkRecord listed = veth("h0", 2, 3, 1);
    // The length is given because the address contains zero bytes: built from the pointer alone,
    // the string would end after its first byte, and the row that changes byte 5 would write past
    // it.
    listed.hardwareAddress = std::string("\x02\x00\x00\x00\x00\x10", 6);
    // Works on a copy of the listed record, so each row differs from it only in what its own
    // change touches.
    const auto changed = [&](auto change) {
        LinkRecord link = listed;
        change(link);
        return std::optional<LinkRecord>(link);
    };
    struct {
        const char* name;
        // The two layers tell three answers apart: outer empty leaves the fake's own record, outer
        // set around an empty inner means the link is gone, and a record inside replaces the
        // listed one. That is why "gone" spells out an empty std::optional<LinkRecord>; plain {}
        // would mean unchanged.
        std::optional<std::optional<LinkRecord>> now; // unset: the listed record itself
        PeerPlace place;
    } cases[] = {
        {"unchanged", {}, PeerPlace::Named},
        {"gone", std::optional<LinkRecord>(), PeerPlace::NotFound},
        {"renamed", changed([](LinkRecord& l) { l.name = "h9"; }), PeerPlace::NotFound},
        {"other address", changed([](LinkRecord& l) { l.hardwareAddress[5] = 0x11; }),
         PeerPlace::NotFound},
        {"other peer index", changed([](LinkRecord& l) { l.parentIndex = 4; }),
         PeerPlace::NotFound},
        // Made again with its peer in another namespace.
        {"other netnsid", changed([](LinkRecord& l) { l.linkNetnsId = 2; }), PeerPlace::NotFound},
        {"netnsid gone", changed([](LinkRecord& l) { l.linkNetnsId.reset(); }),
         PeerPlace::NotFound},
        // Only what identifies the link counts, not its state.
        {"state changed", changed([](LinkRecord& l) { l.up = true, l.mtu = 9000; }),
         PeerPlace::Named},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        system.namespaces[0].links = {listed};
        system.namespaces[0].ids = {{1, 1}};
        system.entries = {"a"};
        system.entryNamespace = {{"a", 1}};
        // In every row c0 passes all earlier checks: the indices 2 and 3 mirror h0's, "a" calls
        // the start 0 and the start calls "a" 1. Only the last look at the link can turn the
        // result to NotFound.
        system.namespaces[1].links = {veth("c0", 3, 2, 0)};
        system.namespaces[1].ids = {{0, 0}};
        // The key is h0's index, by which the search asks for the link again.
        if (c.now)
            system.nowInStart[2] = *c.now;
        const PeerFinding finding =
            findVethPeer(listed, system.namespaces[0].links, system.origNS(), system);
        EXPECT_EQ(finding.place, c.place) << c.name;
        // A match dropped at the last look must take its name with it, although c0 had already
        // been found.
        EXPECT_EQ(finding.peerName, c.place == PeerPlace::Named ? "c0" : "") << c.name;
        // The link is asked for last, back in the starting namespace, since index 2 means h0 only
        // there.
        EXPECT_EQ(system.calls.back(), "link 2 in start") << c.name;
        EXPECT_EQ(system.current(), 0) << c.name;
    }
}

// Back in the starting namespace, the id it gives the entered namespace,
// asked through the entry's handle, must be the link's netnsid: the id a
// container cannot choose. "a" and "b" both hold a veth that passes every
// check made inside them; h0's netnsid is 1.
TEST(PeerSearch, StartSideIdConfirmsTheNamespace) {
    struct {
        const char* name;
        std::map<int, std::int32_t> startIds; // namespace: the id the start gives it
        bool startQueryFails = false;
        // No value stands for a kernel without netnsids, -1 for a link whose id was never
        // assigned, and any other number for an id the start must confirm.
        std::optional<std::int32_t> listed = 1; // h0's netnsid
        // Empty leaves the listed record as the answer to the last look.
        std::optional<LinkRecord> nowInStart = {};
        PeerPlace place = PeerPlace::NotFound;
        std::string namespaceName = {};
        std::vector<std::string> calls = {};
    } cases[] = {
        {.name = "equal",
         .startIds = {{1, 1}, {2, 4}},
         .place = PeerPlace::Named,
         .namespaceName = "a",
         .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "id of start in a",
                   "enter start", "id of a in start", "close a", "link 2 in start"}},
        // The walk goes on past a namespace that is not the link's peer's.
        {.name = "different",
         .startIds = {{1, 5}, {2, 1}},
         .place = PeerPlace::Named,
         .namespaceName = "b",
         .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "id of start in a",
                   "enter start", "id of a in start", "close a", "open b", "enter b", "links b",
                   "id of start in b", "enter start", "id of b in start", "close b",
                   "link 2 in start"}},
        {.name = "failing",
         .startIds = {{1, 1}, {2, 1}},
         .startQueryFails = true,
         .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "id of start in a",
                   "enter start", "id of a in start", "close a", "open b", "enter b", "links b",
                   "id of start in b", "enter start", "id of b in start", "close b"}},
        {.name = "unassigned", .startIds = {}},
        // A link listed with no id assigned (the kernel could not make one)
        // matches no namespace, not even one without an id.
        {.name = "unassigned_both", .startIds = {}, .listed = -1},
        // The re-check finds the link made again with its peer elsewhere:
        // no later entry can hold its peer.
        {.name = "recheck_netnsid_changed",
         .startIds = {{1, 1}},
         .nowInStart = veth("h0", 2, 3, 2),
         .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "id of start in a",
                   "enter start", "id of a in start", "close a", "link 2 in start"}},
        // A kernel that reports no netnsids: nothing to ask, the handle is
        // closed before the switch back.
        {.name = "no_netnsid",
         .startIds = {},
         .listed = std::nullopt,
         .place = PeerPlace::Named,
         .namespaceName = "a",
         .calls = {"list /var/run/netns/", "open a", "enter a", "links a", "close a", "enter start",
                   "link 2 in start"}},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        system.namespaces[0].links = {veth("h0", 2, 3, c.listed)};
        system.namespaces[0].ids = c.startIds;
        system.namespaces[0].idQueryFails = c.startQueryFails;
        if (c.nowInStart)
            system.nowInStart[2] = *c.nowInStart;
        twoNamespaces(system);
        // The candidates carry 0, the id both namespaces give the start, so they pass inside. When
        // h0 has no netnsid they have none either; a mix of the two would be rejected before the
        // start's side is reached.
        const std::optional<std::int32_t> inside =
            c.listed ? std::optional<std::int32_t>(0) : std::nullopt;
        system.namespaces[1].links = {veth("c0", 3, 2, inside)};
        system.namespaces[2].links = {veth("c1", 3, 2, inside)};
        system.namespaces[1].ids = system.namespaces[2].ids = {{0, 0}};

        const PeerFinding finding = findVethPeer(
            system.namespaces[0].links[0], system.namespaces[0].links, system.origNS(), system);
        EXPECT_EQ(finding.place, c.place) << c.name;
        EXPECT_EQ(finding.namespaceName, c.namespaceName) << c.name;
        // c0 exists only in "a" and c1 only in "b", so the name also proves which namespace the
        // peer was taken from.
        EXPECT_EQ(finding.peerName, c.namespaceName == "a"   ? "c0"
                                    : c.namespaceName == "b" ? "c1"
                                                             : "")
            << c.name;
        if (!c.calls.empty()) {
            EXPECT_EQ(system.calls, c.calls) << c.name;
        }
        // Each handle closed once, before the next entry is opened.
        const auto at = [&](const std::string& call) {
            // A call that never happened gives the length of the log, which is greater than any
            // real position.
            return std::find(system.calls.begin(), system.calls.end(), call) - system.calls.begin();
        };
        EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "close a"), 1) << c.name;
        // Rows settled in "a" never open "b", so zero is allowed; a "b" opened and left open shows
        // in openHandles below.
        EXPECT_LE(std::count(system.calls.begin(), system.calls.end(), "close b"), 1) << c.name;
        // Also holds when "b" is never opened: in "equal", "close a" is at position 7 and the
        // missing "open b" counts as 9.
        EXPECT_LT(at("close a"), at("open b")) << c.name;
        EXPECT_EQ(system.openHandles(), 0u) << c.name;
        EXPECT_EQ(system.current(), 0) << c.name;
    }
}

// A directory that cannot be read is flagged apart from NotFound, so a caller can tell a peer not
// found from a search that could not be made. The link's netnsid rules out a local peer, which
// forces the directory to be read; after the failure nothing more is asked, not even the last look
// at the link.
TEST(PeerSearch, UnreadableDirectoryIsAScanFailure) {
    FakeSystem system;
    system.scanFails = true;
    system.namespaces[0].links = {veth("h0", 2, 3, 0)};
    const PeerFinding finding = findVethPeer(system.namespaces[0].links[0],
                                             system.namespaces[0].links, system.origNS(), system);
    EXPECT_TRUE(finding.scanFailed);
    EXPECT_EQ(finding.place, PeerPlace::NotFound);
    EXPECT_EQ(system.calls, std::vector<std::string>{"list /var/run/netns/"});
}

// A failed move back stops the search at once, keeping what it found; the
// handle kept for the id asked back is closed all the same.
TEST(PeerSearch, FailedRestoreStopsTheSearch) {
    // Covers four combinations: the peer in the first or the second entry, with and without
    // netnsids. With the peer in "b", the failed return from an "a" that holds nothing must end
    // the search as well.
    for (const bool peerInFirst : {true, false}) {
        for (const bool netnsIds : {false, true}) {
            FakeSystem system;
            system.restoreFails = true;
            // With ids the handle of a matching entry outlives the attempt to return, as the start
            // is to be asked about it; without ids it is closed before. The single "close a"
            // expected below has to hold on both paths.
            const auto id = [&](std::int32_t n) {
                return netnsIds ? std::optional<std::int32_t>(n) : std::nullopt;
            };
            system.namespaces[0].links = {veth("h0", 2, 3, id(1))};
            system.namespaces[0].ids = {{1, 1}, {2, 1}};
            twoNamespaces(system);
            system.namespaces[peerInFirst ? 1 : 2].links = {veth("c0", 3, 2, id(0))};
            system.namespaces[1].ids = system.namespaces[2].ids = {{0, 0}};
            const PeerFinding finding = findVethPeer(
                system.namespaces[0].links[0], system.namespaces[0].links, system.origNS(), system);
            // current() is not compared with 0 here, since the return is the very step that fails;
            // the error is how the caller learns of it.
            ASSERT_TRUE(finding.restoreError);
            // A peer found inside is not confirmed, so not given.
            EXPECT_EQ(finding.place, PeerPlace::NotFound);
            EXPECT_EQ(finding.peerName, "");
            // Going on to "b" would mean working from a namespace that is not the starting one.
            EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "open b"), 0);
            EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "close a"), 1);
            EXPECT_EQ(system.openHandles(), 0u);
        }
    }
}

} // namespace
