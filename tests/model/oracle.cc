#include "oracle.h"

#include <algorithm>
#include <map>
#include <set>

namespace model {

using lslink::kernel::kNamespaceIdNotAssigned;

Oracle::Oracle(const Scenario& scenario, const History& history)
    : scenario_(scenario), history_(history) {
    for (const Call& call : history_.calls) {
        if (openCall_ < 0 && call.kind == CallKind::OpenCurrent) {
            openCall_ = call.number;
            if (call.ok)
                origin_ = call.handle;
        }
        if (listingCall_ < 0 && call.kind == CallKind::ListLinks && call.ok)
            listingCall_ = call.number;
    }
}

const std::vector<Listed>& Oracle::listed() const {
    static const std::vector<Listed> none;
    return listingCall_ < 0 ? none
                            : history_.calls[static_cast<std::size_t>(listingCall_ - 1)].links;
}

bool Oracle::sameAsListed(std::size_t k, int call) const {
    if (call < 1 || call > static_cast<int>(history_.calls.size()))
        return false;
    const auto view =
        history_.views.find(history_.calls[static_cast<std::size_t>(call - 1)].generation);
    return view != history_.views.end() && view->second.sameAsListed[k] != 0;
}

namespace {

// The index checks of README: each end's parent index is the other end's
// index. On a kernel without netnsids they alone decide.
bool pointsBack(const lslink::kernel::LinkRecord& candidate,
                const lslink::kernel::LinkRecord& link) {
    return candidate.isVeth() && candidate.parentIndex == static_cast<std::uint32_t>(link.index) &&
           link.parentIndex == static_cast<std::uint32_t>(candidate.index);
}

} // namespace

Allowed Oracle::block(std::size_t k, int after, int until) const {
    Allowed allowed;
    const Listed& link = listed()[k];
    const bool ids = scenario_.world.reportsIds;
    if (!link.record.isVeth())
        return allowed;

    // The other end in the start listing, by who it is; without netnsids,
    // any veth there that the index checks take.
    for (const Listed& other : listed()) {
        if (other.uid == link.partner || (!ids && other.record.index != link.record.index &&
                                          pointsBack(other.record, link.record)))
            allowed.localPeers.insert(other.record.name);
    }

    // The visits: an entry opened, the thread moved into what it opened,
    // and the links listed there.
    std::map<int, std::pair<std::string, int>> opened; // handle: entry and namespace
    int entered = -1;                                  // the entry handle the thread is in
    const int last = std::min(until, static_cast<int>(history_.calls.size()));
    for (int n = 1; n <= last; ++n) {
        const Call& call = history_.calls[static_cast<std::size_t>(n - 1)];
        const bool inBlock = n > after;
        switch (call.kind) {
        case CallKind::OpenNamespace:
            if (call.ok)
                opened[call.handle] = {call.entry, call.handleNs};
            break;
        case CallKind::Switch:
            if (call.ok)
                entered = call.handle == origin_ ? -1 : call.handle;
            else if (inBlock && call.handle == origin_)
                allowed.restoreError = call.error;
            break;
        case CallKind::ListDirectory:
            if (inBlock && (call.injected || call.unlistable))
                allowed.directoryFailed = true;
            break;
        case CallKind::ListLinks: {
            const auto visit = opened.find(entered);
            if (!inBlock || !call.ok || visit == opened.end() ||
                call.nsBefore != visit->second.second)
                break;
            const auto view = history_.views.find(call.generation);
            const int twinsEnd = view == history_.views.end() ? 0 : view->second.partnerOfSame[k];
            for (const Listed& there : call.links) {
                // The other end of the listed link, or of one made again at
                // its index just like it, as it was then.
                const bool theirs =
                    there.uid == link.partner || (twinsEnd != 0 && there.uid == twinsEnd);
                if (theirs || (!ids && pointsBack(there.record, link.record)))
                    allowed.namedPeers.insert({visit->second.first, there.record.name});
            }
            break;
        }
        default:
            break;
        }
    }
    liveness(k, after, until, allowed);
    return allowed;
}

// When the world did not change from the start listing to the end of the
// block, the other end is found: in the start listing, or through the
// first entry in byte order that leads to it, through which the report can
// look, and on whose way no failure was injected. A failure injected into
// the look through an entry (its open, the move into it, its listing, an
// id asked about it) passes that entry over; one injected into the listing
// of the directory, a move back or the re-check of the link ends the
// search, and nothing is owed then.
void Oracle::liveness(std::size_t k, int after, int until, Allowed& allowed) const {
    const Listed& link = listed()[k];
    if (!history_.worldAtListing || !link.record.isVeth())
        return;
    const int last = std::min(until, static_cast<int>(history_.calls.size()));
    const int changesAtListing = history_.calls[static_cast<std::size_t>(listingCall_ - 1)].changes;
    for (int n = listingCall_; n <= last; ++n)
        if (history_.calls[static_cast<std::size_t>(n - 1)].changes != changesAtListing)
            return;
    std::set<std::string> spoiled; // entries on whose way a failure was injected
    std::string visiting;
    for (int n = after + 1; n <= last; ++n) {
        const Call& call = history_.calls[static_cast<std::size_t>(n - 1)];
        if (call.kind == CallKind::OpenNamespace)
            visiting = call.entry;
        if (!call.injected || call.kind == CallKind::ListAddresses)
            continue;
        if (call.kind == CallKind::ListDirectory || call.kind == CallKind::GetLink ||
            call.kind == CallKind::OpenCurrent ||
            (call.kind == CallKind::Switch && call.handle == origin_))
            return;
        spoiled.insert(visiting);
    }

    const World& world = *history_.worldAtListing;
    const bool ids = world.reportsIds;
    const std::optional<LinkPlace> place = world.find(link.partner);
    if (!place)
        return;
    const Link& partner = world.namespaces[static_cast<std::size_t>(place->ns)]
                              .links[static_cast<std::size_t>(place->slot)];
    if (place->ns == history_.startNamespace) {
        allowed.must = ids ? Allowed::Must::Local : Allowed::Must::SomePeer;
        allowed.mustPeer = partner.name;
        return;
    }

    if (world.directoryMissing || world.directoryUnreadable ||
        std::any_of(world.entries.begin(), world.entries.end(),
                    [](const Entry& entry) { return entry.statusFails && !entry.vanishes; }))
        return;
    const Namespace& there = world.namespaces[static_cast<std::size_t>(place->ns)];
    if (!world.mayEnter || there.refusesEntry || there.listingFails)
        return;
    // The ids that confirm the pair from both sides must exist: the one the
    // start gives the other end's namespace (listed with the link), and the
    // one that namespace gives the start (its listing assigns it).
    if (ids && (!link.record.linkNetnsId || *link.record.linkNetnsId < 0 ||
                (world.idOf(place->ns, history_.startNamespace) == kNamespaceIdNotAssigned &&
                 there.idsExhausted)))
        return;
    std::vector<const Entry*> entries;
    for (const Entry& entry : world.entries)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return a->name < b->name; });
    for (const Entry* entry : entries) {
        if (entry->unopenable || entry->vanishes || entry->target != place->ns ||
            spoiled.contains(entry->name))
            continue;
        if (entry->type == EntryType::BoundNamespace ||
            (entry->type == EntryType::ProcessLink && there.heldByProcess)) {
            allowed.must = ids ? Allowed::Must::Named : Allowed::Must::SomePeer;
            allowed.mustEntry = entry->name;
            allowed.mustPeer = partner.name;
            return;
        }
    }
}

} // namespace model
