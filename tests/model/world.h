// A model of what the kernel shows the report: network namespaces with their
// links, addresses and the ids they give each other, the directory of named
// namespaces, and the one thread that moves between namespaces. Every link
// has an identity of its own (uid), which no record shows: the truth that
// the report's answers are held against. The world keeps the kernel's
// invariants: names and indices unique per namespace, ids unique per table,
// the two ends of a veth pair deleted together, and a namespace that
// nothing holds gone with its links and ids.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel/netlink.h"

namespace model {

inline constexpr int kMaxNamespaces = 8;
inline constexpr int kMaxLinks = 16; // per namespace
inline constexpr int kMaxEntries = 12;
inline constexpr int kMaxEvents = 16;
inline constexpr int kStart = 0; // the namespace the report starts in

struct Link {
    int uid = 0; // never reused
    std::int32_t index = 0;
    bool up = false;
    std::string name;
    std::string hardwareAddress; // empty: all zeros
    std::uint32_t mtu = 1500;
    std::string kind = "veth";
    int partner = 0; // veth: the uid of the other end
    // Any other kind: the parent index it shows, and the namespace its
    // parent lives in (-1: its own), which a kernel with ids shows as a
    // link netnsid.
    std::uint32_t parentIndex = 0;
    int parentNamespace = -1;

    bool isVeth() const { return kind == "veth"; }
};

struct Address {
    int link = 0; // uid
    lslink::kernel::AddressRecord record;
};

struct Namespace {
    bool alive = true;
    bool heldByProcess = true;       // a process lives in it: /proc/PID/ns/net names it
    bool refusesEntry = false;       // owned by a user namespace the report has no rights in
    bool listingFails = false;       // every link listing in it fails
    bool idsExhausted = false;       // it cannot assign an id to another namespace
    std::vector<Link> links;         // in listing order
    std::map<std::int32_t, int> ids; // the id it gives a namespace: id to namespace
    std::int32_t nextIndex = 1;
    int handles = 0; // handles held on it
};

enum class EntryType : std::uint8_t {
    BoundNamespace, // a namespace bind-mounted on a file, as ip netns add makes it
    ProcessLink,    // a symbolic link to /proc/PID/ns/net of a process in the namespace
    DanglingLink,   // a symbolic link to nothing
    PlainFile,      // a file with nothing mounted on it
    Fifo,
    Directory,
    Device,
    Socket,
    OtherNamespace, // the bind mount of a namespace of another type (mount, user)
};
inline constexpr int kEntryTypes = 9;

struct Entry {
    std::string name;
    EntryType type = EntryType::BoundNamespace;
    int target = 0;           // BoundNamespace, ProcessLink
    bool unopenable = false;  // its open is refused: permission denied
    bool vanishes = false;    // removed between the read of the directory and its status read
    bool statusFails = false; // its status read fails (permission denied), unless it vanishes
};

struct LinkPlace {
    int ns = -1;
    int slot = -1;
};

struct World {
    bool reportsIds = true; // a kernel with link netnsids and RTM_GETNSID
    bool mayEnter = true;   // the report has CAP_SYS_ADMIN
    bool directoryMissing = false;
    bool directoryUnreadable = false;
    bool procMissing = false; // the thread's own namespace file cannot be opened
    std::vector<Namespace> namespaces;
    std::vector<Entry> entries; // in the order the directory reads them
    std::vector<Address> addresses;
    int current = kStart; // the thread's namespace
    int nextUid = 1;
    // Counts every change to the starting namespace's links and ids.
    unsigned startGeneration = 0;

    World();

    // Building. Each returns false, changing nothing, where the kernel
    // would refuse (a full namespace, a dead one) or the name is taken
    // (names are made unique first by a digit at their end).
    int addNamespace();
    // index 0: the next free index; a taken index also gives the next free.
    bool addPair(int nsA, std::int32_t indexA, std::string nameA, int nsB, std::int32_t indexB,
                 std::string nameB, const Link& shapeA, const Link& shapeB);
    bool addLink(int ns, std::int32_t index, Link link);
    bool addEntry(Entry entry);
    bool assignId(int ns, int other, std::int32_t id);
    void addAddress(int linkUid, const lslink::kernel::AddressRecord& record);

    // Changes, as events make them.
    void deleteLink(int uid);
    bool renameLink(int uid, std::string name);
    bool moveLink(int uid, int ns);
    void removeEntry(std::size_t entry);
    void processExits(int ns);

    // Queries.
    std::optional<LinkPlace> find(int uid) const;
    const Link* at(int ns, std::int32_t index) const;
    const Entry* entryNamed(const std::string& name) const;
    // The record that a listing in ns shows of the link. The id its
    // namespace gives the link's peer namespace is assigned by the listing
    // when there is none yet, as the kernel does; with assign false the
    // world is left as it is and the record shows the id that would be
    // assigned.
    lslink::kernel::LinkRecord recordOf(int ns, const Link& link, bool assign);
    lslink::kernel::LinkRecord peekRecord(int ns, const Link& link) const;
    // The id ns gives other: kNamespaceIdNotAssigned when it has none.
    std::int32_t idOf(int ns, int other) const;
    // Whether the namespace is held: by a process, a bound entry, a handle,
    // the thread, or because it is the start.
    bool held(int ns) const;
    // Namespaces that nothing holds die: their links go (with the other end
    // of each veth), and so do their ids in every table.
    void collect();
    std::string uniqueLinkName(int ns, std::string name) const;

  private:
    std::int32_t freeIndex(int ns, std::int32_t wanted);
    std::optional<std::int32_t> idFor(int ns, int other, bool assign);
    void touch(int ns);
};

} // namespace model
