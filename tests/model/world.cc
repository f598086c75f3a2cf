/*
 * Keeps namespaces, links, directory entries and ids in plain containers and changes them under
 * the kernel's rules. A namespace is known by its position in the vector, so a dead one stays
 * there marked not alive, and the numbers passed in must be valid positions. A link is known by
 * its uid, because its slot shifts when others go; the methods that change one look up its place
 * first. Adding a link settles its name, then its index, then stores it. Taking away a process or
 * an entry ends in collect, which deletes what nothing holds any more.
 */
#include "world.h"

#include <algorithm>
#include <utility>

namespace model {

using lslink::kernel::kNamespaceIdNotAssigned;
using lslink::kernel::LinkRecord;

// The first namespace takes position 0, which is kStart, so it exists before anything is added and
// collect can start its scan at 1.
World::World() {
    namespaces.emplace_back();
}

// Returns the new namespace's number, 1 for the first call, or -1 once there are kMaxNamespaces,
// the start included.
int World::addNamespace() {
    if (namespaces.size() >= kMaxNamespaces)
        return -1;
    namespaces.emplace_back();
    return static_cast<int>(namespaces.size()) - 1;
}

// The kernel refuses a taken name; the model gives the new link another
// one instead, so that a decoded world keeps as many links as it asked for.
std::string World::uniqueLinkName(int ns, std::string name) const {
    const auto taken = [&](const std::string& candidate) {
        return std::ranges::any_of(namespaces[static_cast<std::size_t>(ns)].links,
                                   [&](const Link& link) { return link.name == candidate; });
    };
    if (!taken(name))
        return name;
    for (char digit = '1'; digit <= '9'; ++digit) {
        // Cut to 14 characters so that the digit fits within 15, the longest interface name Linux
        // takes: "abcdefghijklmno" becomes "abcdefghijklmn1".
        std::string candidate = name.size() < 15 ? name : name.substr(0, 14);
        candidate += digit;
        if (!taken(candidate))
            return candidate;
    }
    // With the name and all nine variants taken the result is empty, which addPair and addLink
    // treat as a refusal.
    return {};
}

// Grants the wanted index if it is positive and free, leaving the counter alone. Otherwise the
// counter skips indices in use: with links at 1 and 2 and nextIndex 1, it returns 3 and stands at
// 4.
std::int32_t World::freeIndex(int ns, std::int32_t wanted) {
    if (wanted > 0 && at(ns, wanted) == nullptr)
        return wanted;
    Namespace& space = namespaces[static_cast<std::size_t>(ns)];
    while (at(ns, space.nextIndex) != nullptr)
        ++space.nextIndex;
    return space.nextIndex++;
}

// Counts only changes in the start. deleteLink, renameLink, moveLink and collect raise the counter
// themselves for any namespace, so a higher count does not prove that the start changed.
void World::touch(int ns) {
    if (ns == kStart)
        ++startGeneration;
}

// The shapes supply state, MTU and hardware address; kind, uid, index, name and partner are set
// here. Two ends in one namespace need two free slots, so that pair is refused at 15 links
// already.
bool World::addPair(int nsA, std::int32_t indexA, std::string nameA, int nsB, std::int32_t indexB,
                    std::string nameB, const Link& shapeA, const Link& shapeB) {
    auto& a = namespaces[static_cast<std::size_t>(nsA)];
    auto& b = namespaces[static_cast<std::size_t>(nsB)];
    if (!a.alive || !b.alive || a.links.size() >= kMaxLinks || b.links.size() >= kMaxLinks ||
        (nsA == nsB && a.links.size() + 1 >= kMaxLinks))
        return false;
    nameA = uniqueLinkName(nsA, std::move(nameA));
    if (nameA.empty())
        return false;
    Link first = shapeA;
    first.kind = "veth";
    first.uid = nextUid++;
    first.index = freeIndex(nsA, indexA);
    first.name = std::move(nameA);
    a.links.push_back(first);
    // Chosen only after the first end is stored, so that two ends in one namespace cannot get the
    // same name or index. If no name is left, the first end is taken out again.
    nameB = uniqueLinkName(nsB, std::move(nameB));
    if (nameB.empty()) {
        a.links.pop_back();
        return false;
    }
    Link second = shapeB;
    second.kind = "veth";
    second.uid = nextUid++;
    second.index = freeIndex(nsB, indexB);
    second.name = std::move(nameB);
    second.partner = first.uid;
    // Must come before the second end is pushed: with both ends in one namespace, back() would
    // otherwise be the second end.
    namespaces[static_cast<std::size_t>(nsA)].links.back().partner = second.uid;
    namespaces[static_cast<std::size_t>(nsB)].links.push_back(second);
    touch(nsA);
    touch(nsB);
    return true;
}

// A veth is refused because it would have no partner; addPair makes those.
bool World::addLink(int ns, std::int32_t index, Link link) {
    Namespace& space = namespaces[static_cast<std::size_t>(ns)];
    if (!space.alive || space.links.size() >= kMaxLinks || link.isVeth())
        return false;
    link.name = uniqueLinkName(ns, std::move(link.name));
    if (link.name.empty())
        return false;
    link.uid = nextUid++;
    link.index = freeIndex(ns, index);
    space.links.push_back(std::move(link));
    touch(ns);
    return true;
}

bool World::addEntry(Entry entry) {
    if (entries.size() >= kMaxEntries)
        return false;
    std::string base = entry.name;
    // Each try adds its digit to the original name, not to the last try: with "web" and "web1"
    // present the entry becomes "web2".
    for (char digit = '1'; entryNamed(entry.name) != nullptr; ++digit) {
        if (digit > '9')
            return false;
        entry.name = base + digit;
    }
    entries.push_back(std::move(entry));
    return true;
}

// As RTM_NEWNSID: refused when either the id or the namespace already has
// its place in the table.
bool World::assignId(int ns, int other, std::int32_t id) {
    Namespace& space = namespaces[static_cast<std::size_t>(ns)];
    if (id < 0 || !space.alive || !namespaces[static_cast<std::size_t>(other)].alive ||
        space.ids.contains(id))
        return false;
    // The map's key keeps ids unique; that a namespace has only one id in the table takes this
    // scan.
    for (const auto& [taken, named] : space.ids)
        if (named == other)
            return false;
    space.ids[id] = other;
    touch(ns);
    return true;
}

void World::addAddress(int linkUid, const lslink::kernel::AddressRecord& record) {
    addresses.push_back({linkUid, record});
}

// For a veth it calls itself on the partner. That call ends the chain, since the uid it would go
// back to is already erased and find returns nothing. The copy is needed because the erase
// destroys the link in the vector.
void World::deleteLink(int uid) {
    const std::optional<LinkPlace> place = find(uid);
    if (!place)
        return;
    auto& links = namespaces[static_cast<std::size_t>(place->ns)].links;
    const Link gone = links[static_cast<std::size_t>(place->slot)];
    links.erase(links.begin() + place->slot);
    std::erase_if(addresses, [&](const Address& address) { return address.link == uid; });
    ++startGeneration;
    if (gone.isVeth())
        deleteLink(gone.partner);
}

bool World::renameLink(int uid, std::string name) {
    const std::optional<LinkPlace> place = find(uid);
    if (!place || name.empty())
        return false;
    // The link's own name counts as taken too, so renaming to the same name returns false.
    for (const Link& link : namespaces[static_cast<std::size_t>(place->ns)].links)
        if (link.name == name)
            return false;
    namespaces[static_cast<std::size_t>(place->ns)]
        .links[static_cast<std::size_t>(place->slot)]
        .name = std::move(name);
    ++startGeneration;
    return true;
}

// As ip link set NAME netns NS: refused for a taken name; the index is
// kept unless it is taken there.
bool World::moveLink(int uid, int ns) {
    const std::optional<LinkPlace> place = find(uid);
    Namespace& target = namespaces[static_cast<std::size_t>(ns)];
    if (!place || place->ns == ns || !target.alive || target.links.size() >= kMaxLinks)
        return false;
    auto& from = namespaces[static_cast<std::size_t>(place->ns)].links;
    // Every refusal comes before the erase, so a failed move leaves the link where it was. Its uid
    // goes with it, which keeps the partner's reference right.
    Link moved = from[static_cast<std::size_t>(place->slot)];
    for (const Link& link : target.links)
        if (link.name == moved.name)
            return false;
    from.erase(from.begin() + place->slot);
    moved.index = freeIndex(ns, moved.index);
    namespaces[static_cast<std::size_t>(ns)].links.push_back(std::move(moved));
    ++startGeneration;
    return true;
}

void World::removeEntry(std::size_t entry) {
    if (entry >= entries.size())
        return;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(entry));
    collect();
}

void World::processExits(int ns) {
    namespaces[static_cast<std::size_t>(ns)].heldByProcess = false;
    collect();
}

// The place holds until links are next added or removed; the uid is what can be kept.
std::optional<LinkPlace> World::find(int uid) const {
    for (std::size_t ns = 0; ns < namespaces.size(); ++ns) {
        const auto& links = namespaces[ns].links;
        for (std::size_t slot = 0; slot < links.size(); ++slot)
            if (links[slot].uid == uid)
                return LinkPlace{static_cast<int>(ns), static_cast<int>(slot)};
    }
    return std::nullopt;
}

const Link* World::at(int ns, std::int32_t index) const {
    for (const Link& link : namespaces[static_cast<std::size_t>(ns)].links)
        if (link.index == index)
            return &link;
    return nullptr;
}

const Entry* World::entryNamed(const std::string& name) const {
    for (const Entry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

std::int32_t World::idOf(int ns, int other) const {
    for (const auto& [id, named] : namespaces[static_cast<std::size_t>(ns)].ids)
        if (named == other)
            return id;
    return kNamespaceIdNotAssigned;
}

// The kernel assigns the lowest free id when a listing needs one, unless
// it cannot (kNamespaceIdNotAssigned is listed then).
std::optional<std::int32_t> World::idFor(int ns, int other, bool assign) {
    if (const std::int32_t id = idOf(ns, other); id != kNamespaceIdNotAssigned)
        return id;
    Namespace& space = namespaces[static_cast<std::size_t>(ns)];
    if (space.idsExhausted)
        return kNamespaceIdNotAssigned;
    // The lowest gap is taken: with ids 0, 1 and 3 in use the result is 2. Without assign the same
    // number is returned but not stored.
    std::int32_t id = 0;
    while (space.ids.contains(id))
        ++id;
    if (assign) {
        space.ids[id] = other;
        touch(ns);
    }
    return id;
}

// A veth shows its partner's current index as parent index, so a moved or remade partner shows at
// once. For a link in namespace 0 whose partner has index 3 in namespace 2, the record gets
// parentIndex 3 and the id that 0 gives 2.
LinkRecord World::recordOf(int ns, const Link& link, bool assign) {
    LinkRecord record;
    record.index = link.index;
    record.up = link.up;
    record.name = link.name;
    record.hardwareAddress = link.hardwareAddress;
    record.mtu = link.mtu;
    record.kind = link.kind;
    int elsewhere = -1;
    if (link.isVeth()) {
        if (const std::optional<LinkPlace> partner = find(link.partner)) {
            record.parentIndex =
                static_cast<std::uint32_t>(namespaces[static_cast<std::size_t>(partner->ns)]
                                               .links[static_cast<std::size_t>(partner->slot)]
                                               .index);
            elsewhere = partner->ns;
        }
    } else {
        record.parentIndex = link.parentIndex;
        elsewhere = link.parentNamespace;
    }
    // A parent in the same namespace gets no id, which leaves linkNetnsId at its default.
    if (reportsIds && elsewhere >= 0 && elsewhere != ns &&
        namespaces[static_cast<std::size_t>(elsewhere)].alive)
        record.linkNetnsId = idFor(ns, elsewhere, assign);
    return record;
}

LinkRecord World::peekRecord(int ns, const Link& link) const {
    // The cast keeps the promise of const only because recordOf writes to the world solely through
    // idFor, and only when assign is true. Any other write added there would break it.
    return const_cast<World*>(this)->recordOf(ns, link, false);
}

// Of the directory entries only a bind mount holds a namespace; a ProcessLink does not keep its
// target alive.
bool World::held(int ns) const {
    if (ns == kStart)
        return true;
    const Namespace& space = namespaces[static_cast<std::size_t>(ns)];
    if (!space.alive)
        return false;
    if (space.heldByProcess || space.handles > 0 || current == ns)
        return true;
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.type == EntryType::BoundNamespace && entry.target == ns;
    });
}

void World::collect() {
    for (bool died = true; died;) {
        died = false;
        for (std::size_t ns = 1; ns < namespaces.size(); ++ns) {
            Namespace& space = namespaces[ns];
            if (!space.alive || held(static_cast<int>(ns)))
                continue;
            space.alive = false;
            space.heldByProcess = false;
            // The front is read afresh each round because one deletion can remove two links here,
            // when both ends of a veth are in this namespace.
            while (!space.links.empty())
                deleteLink(space.links.front().uid);
            space.ids.clear();
            // Ids for the dead namespace leave the other tables too, so their numbers are free to
            // be assigned again.
            for (Namespace& other : namespaces)
                std::erase_if(other.ids,
                              [&](const auto& id) { return id.second == static_cast<int>(ns); });
            ++startGeneration;
            died = true;
        }
    }
}

} // namespace model
