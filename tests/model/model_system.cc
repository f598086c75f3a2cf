/*
 * Plays the kernel for the report: each call is answered from a world in memory and written to a
 * history that can be checked afterwards. begin opens a call's record and fires the events due at
 * that call, so the world can change between two calls but not within an answer. The method then
 * either fails through failing or finishes through see, which stamps the record with the world as
 * left and marks the call as over. Handles are keys into a map to namespace numbers, and the
 * world's handle counts are kept in step with it.
 */
#include "model_system.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <utility>

#include "kernel/netns.h"
#include "report/peer.h"

namespace model {

using lslink::kernel::AddressRecord;
using lslink::kernel::DirectoryEntry;
using lslink::kernel::Error;
using lslink::kernel::Failure;
using lslink::kernel::LinkRecord;
using lslink::kernel::NamespaceDirectory;
using lslink::kernel::Result;
using lslink::kernel::Status;
using lslink::report::NamespaceHandle;

namespace {

// The report prints a failure's text alone; the number is the model's
// one kind of failure.
Failure failure(const std::string& text) {
    return Failure{Error{EIO, text}};
}

// Only the file type bits. A namespace file, of whichever type, has the mode of a plain file, so a
// listing cannot tell them apart; the file system check in openNamespace does.
unsigned modeOf(EntryType type) {
    switch (type) {
    case EntryType::BoundNamespace:
    case EntryType::PlainFile:
    case EntryType::OtherNamespace:
        return S_IFREG;
    case EntryType::ProcessLink:
    case EntryType::DanglingLink:
        return S_IFLNK;
    case EntryType::Fifo:
        return S_IFIFO;
    case EntryType::Directory:
        return S_IFDIR;
    case EntryType::Device:
        return S_IFCHR;
    case EntryType::Socket:
        return S_IFSOCK;
    }
    return 0;
}

// Wording for the misuse messages alone; no decision rests on it.
const char* nameOf(EntryType type) {
    switch (type) {
    case EntryType::BoundNamespace:
        return "a bound namespace";
    case EntryType::ProcessLink:
        return "a link to a process's namespace";
    case EntryType::DanglingLink:
        return "a dangling link";
    case EntryType::PlainFile:
        return "a plain file";
    case EntryType::Fifo:
        return "a FIFO";
    case EntryType::Directory:
        return "a directory";
    case EntryType::Device:
        return "a device";
    case EntryType::Socket:
        return "a socket";
    case EntryType::OtherNamespace:
        return "a namespace of another type";
    }
    return "";
}

} // namespace

// fired_ is sized from the member events_, not from the parameter, which has been moved from by
// then. That needs events_ to be declared before fired_.
ModelSystem::ModelSystem(World& world, std::vector<Event> events)
    : world_(world), events_(std::move(events)), fired_(events_.size(), false) {
    history_.startNamespace = world_.current;
    history_.calls.reserve(64);
}

// Balance: no switch happens while a listing is open. Each listing of the
// seam is one call, which opens its socket in the thread's namespace and
// closes it before it returns, so a switch could only happen inside one
// as a call made while another is in progress.
Call& ModelSystem::begin(CallKind kind) {
    // Still set here means that the last call has not reached see. The misuse is noted and the
    // call goes on, so the history shows what followed.
    if (inCall_)
        history_.misuse.emplace_back(
            kind == CallKind::Switch ? "a switch made while a listing was open"
                                     : "a call of the system made while another was in progress");
    inCall_ = true;
    Call call;
    call.kind = kind;
    call.number = callsMade() + 1;
    // Cleared at each call, so an injected failure hits only the call at which its event fires. On
    // a path that does not look at it, such as closeHandle, it is spent without effect.
    pendingFailure_ = false;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const Event& event = events_[i];
        // An event is due at the call with its number, counted from 1, and 0 counts as 1. Events
        // due at the same call fire in list order, whatever their kind, each one once.
        if (fired_[i] || std::max(event.at, 1) > call.number)
            continue;
        fired_[i] = true;
        if (event.type == EventType::FailCall) {
            pendingFailure_ = true;
            // If two failures are due at one call, the text of the later one in the list stands.
            pendingText_ =
                kFailureTexts[static_cast<std::size_t>(event.a) % std::size(kFailureTexts)];
        } else {
            apply(event);
        }
    }
    call.nsBefore = world_.current;
    // Pushed after the events have run. The reference returned points into the vector and is good
    // only until the next begin, so a method must not keep it longer.
    history_.calls.push_back(std::move(call));
    return history_.calls.back();
}

// Returns true in every case so that it can end a condition: "if (problem && failing(...))"
// records the failure and enters the branch in one step. It finishes the call through see, so the
// caller has only to return the error.
bool ModelSystem::failing(Call& call, std::string_view text) {
    call.ok = false;
    call.error = std::string(text);
    see(call);
    return true;
}

// The world as this call leaves it, and a view of the start's links for
// the oracle at each generation of them.
void ModelSystem::see(Call& call) {
    call.nsAfter = world_.current;
    call.changes = changes_;
    call.generation = world_.startGeneration;
    // One view is kept for each generation, made by the first call that ends in it. Nothing is
    // recorded before the first listing, as there are no listed links to compare with.
    if (listedStart_ && !history_.views.contains(world_.startGeneration)) {
        StartView view;
        for (const Listed& listed : startListing_) {
            // Looked up by index, the one thing a later lookup has to go by, so this may find
            // another link that has taken the index over. The comparison below then decides
            // whether it looks the same.
            const Link* now = world_.at(history_.startNamespace, listed.record.index);
            int same = 0, partner = 0;
            if (now != nullptr) {
                const LinkRecord shown = world_.peekRecord(history_.startNamespace, *now);
                // State and MTU are left out on purpose of the comparison: a link that only went
                // down or changed its MTU still counts as the listed one.
                if (shown.name == listed.record.name &&
                    shown.hardwareAddress == listed.record.hardwareAddress &&
                    shown.parentIndex == listed.record.parentIndex &&
                    shown.linkNetnsId == listed.record.linkNetnsId) {
                    same = now->uid;
                    partner = now->isVeth() ? now->partner : 0;
                }
            }
            // Both lists run parallel to the listing, with 0 where the link is gone or looks
            // different, so position i speaks of the i-th listed link.
            view.sameAsListed.push_back(same);
            view.partnerOfSame.push_back(partner);
        }
        history_.views.emplace(world_.startGeneration, std::move(view));
    }
    // The one place where a call ends. Every path out of a method has to pass here, directly or
    // through failing, or the next call is reported as nested.
    inCall_ = false;
}

// Operands are reduced against the world as it is now: with three namespaces, a = 7 means number
// 1. An event with nothing to act on does nothing, and changes_ rises only when the world did
// change.
void ModelSystem::apply(const Event& event) {
    const int count = static_cast<int>(world_.namespaces.size());
    const int ns = event.a % count;
    const auto& links = world_.namespaces[static_cast<std::size_t>(ns)].links;
    const Link* link =
        links.empty() ? nullptr : &links[static_cast<std::size_t>(event.b) % links.size()];
    bool changed = false;
    switch (event.type) {
    case EventType::DeleteLink:
        if (link != nullptr) {
            world_.deleteLink(link->uid);
            changed = true;
        }
        break;
    case EventType::RenameLink:
        if (link != nullptr)
            changed = world_.renameLink(link->uid, event.name);
        break;
    case EventType::RemakeLink: {
        if (link == nullptr)
            break;
        // A copy, because deleting the link below leaves the pointer into the list invalid while
        // its fields are still needed.
        const Link old = *link;
        // Used when the old link is no veth or its partner cannot be found: a peer named eth0,
        // without an address, at index 0, which asks for a free one.
        std::string peerName = "eth0";
        std::int32_t peerIndex = 0;
        std::string peerHw;
        if (old.isVeth()) {
            if (const std::optional<LinkPlace> peer = world_.find(old.partner)) {
                const Link& other = world_.namespaces[static_cast<std::size_t>(peer->ns)]
                                        .links[static_cast<std::size_t>(peer->slot)];
                peerName = other.name;
                peerIndex = other.index;
                peerHw = other.hardwareAddress;
            }
        }
        // The low three bits of c pick the peer's namespace, bit 3 keeps the hardware address and
        // bit 4 the peer's index. With three namespaces, 26 (16 + 8 + 2) means namespace 2 with
        // both kept.
        const int peerNs = (event.c & 7) % count;
        const bool keepHw = (event.c & 8) != 0;
        const bool keepPeerIndex = (event.c & 16) != 0;
        // The old link goes first because the new pair asks for its index again. The result passes
        // for the old link by index, and by name and address too if the event leaves them.
        world_.deleteLink(old.uid);
        Link shape = old, peerShape;
        shape.hardwareAddress = keepHw ? old.hardwareAddress
                                       : (event.d == 0 ? std::string()
                                                       : std::string("\x02\x00\x00\x00\x00", 5) +
                                                             static_cast<char>(event.d));
        peerShape.hardwareAddress = peerHw;
        peerShape.up = true;
        world_.addPair(ns, old.index, event.name.empty() ? old.name : event.name, peerNs,
                       keepPeerIndex ? peerIndex : 0, peerName, shape, peerShape);
        world_.collect();
        // Set whatever addPair did: the old link is gone in either case.
        changed = true;
        break;
    }
    case EventType::MoveEnd:
        if (link != nullptr)
            changed = world_.moveLink(link->uid, event.c % count);
        break;
    case EventType::RemoveEntry:
        if (!world_.entries.empty()) {
            world_.removeEntry(static_cast<std::size_t>(event.a) % world_.entries.size());
            changed = true;
        }
        break;
    case EventType::RepointEntry:
        if (!world_.entries.empty()) {
            Entry& entry =
                world_.entries[static_cast<std::size_t>(event.a) % world_.entries.size()];
            // The name and the failure flags stay, so an entry can be listed as a file and be a
            // link by the time it is opened. openNamespace looks the entry up anew for this
            // reason.
            entry.type = static_cast<EntryType>(event.b % kEntryTypes);
            entry.target = event.c % count;
            world_.collect();
            changed = true;
        }
        break;
    case EventType::AssignId:
        changed = world_.assignId(ns, event.b % count, event.c % 16);
        break;
    case EventType::ProcessExits:
        // The start namespace is exempt, and one that no process holds has nothing to lose, so
        // neither counts as a change.
        if (ns != kStart && world_.namespaces[static_cast<std::size_t>(ns)].heldByProcess) {
            world_.processExits(ns);
            changed = true;
        }
        break;
    case EventType::ChangeState:
        if (link != nullptr) {
            // Fetched again because the pointer above is to a const link. The MTU moves along with
            // the flag, so two such events in a row do not bring the old state back.
            Link& changing = world_.namespaces[static_cast<std::size_t>(ns)]
                                 .links[static_cast<std::size_t>(event.b) % links.size()];
            changing.up = !changing.up;
            changing.mtu += 1;
            changed = true;
        }
        break;
    // Handled in begin, which does not pass it on; listed to keep the switch complete.
    case EventType::FailCall:
        break;
    }
    if (changed)
        ++changes_;
}

// Keys are counted up and not reused, so the key of a closed handle cannot come to mean a newer
// one. A negative number is a handle on something other than a network namespace: it is open but
// holds no namespace, so no count is raised.
NamespaceHandle ModelSystem::handleOn(int ns) {
    const int key = nextKey_++;
    handles_[key] = ns;
    if (ns >= 0)
        ++world_.namespaces[static_cast<std::size_t>(ns)].handles;
    return makeHandle(key);
}

// -2 means that the handle is not open, which is apart from -1, an open handle on a file that is
// no network namespace.
int ModelSystem::namespaceOfHandle(const NamespaceHandle& handle) const {
    const auto found = handles_.find(keyOf(handle));
    return found == handles_.end() ? -2 : found->second;
}

Result<NamespaceHandle> ModelSystem::openCurrentNamespace() {
    Call& call = begin(CallKind::OpenCurrent);
    if (pendingFailure_ && failing(call, pendingText_)) {
        // Tells a failure that an event forced from one that follows from the state of the world.
        // failing has already finished the call, but the record is still the last one and may be
        // written.
        call.injected = true;
        return failure(call.error);
    }
    if (world_.procMissing && failing(call, "no such file or directory"))
        return failure(call.error);
    NamespaceHandle handle = handleOn(world_.current);
    call.handle = keyOf(handle);
    call.handleNs = world_.current;
    see(call);
    return handle;
}

Result<std::vector<LinkRecord>> ModelSystem::listLinks() {
    Call& call = begin(CallKind::ListLinks);
    if (pendingFailure_ && failing(call, pendingText_)) {
        call.injected = true;
        return failure(call.error);
    }
    const int ns = world_.current;
    if (world_.namespaces[static_cast<std::size_t>(ns)].listingFails &&
        failing(call, "invalid argument"))
        return failure(call.error);
    std::vector<LinkRecord> records;
    // Copied so that the loop does not depend on the world's own list staying as it is while
    // records are made from it.
    const std::vector<Link> links = world_.namespaces[static_cast<std::size_t>(ns)].links;
    for (const Link& link : links) {
        records.push_back(world_.recordOf(ns, link, true));
        call.links.push_back({records.back(), link.uid, link.isVeth() ? link.partner : 0});
    }
    // The first listing that succeeds is taken as the start namespace's, and all views compare
    // against it; a failed one leaves this for the next. It has to be set before see runs, so that
    // this very call makes the first view.
    if (!listedStart_) {
        listedStart_ = true;
        startListing_ = call.links;
        history_.worldAtListing = world_;
    }
    see(call);
    return records;
}

Result<std::vector<AddressRecord>> ModelSystem::listAddresses(std::int32_t linkIndex,
                                                              std::uint8_t family) {
    Call& call = begin(CallKind::ListAddresses);
    call.index = linkIndex;
    call.family = family;
    if (pendingFailure_ && failing(call, pendingText_)) {
        call.injected = true;
        return failure(call.error);
    }
    std::vector<AddressRecord> selected;
    // An index with no link gives an empty list, not an error, unlike getLink.
    if (const Link* link = world_.at(world_.current, linkIndex)) {
        for (const Address& address : world_.addresses) {
            // Matched by the link's uid and not by its index, so an address goes with its link and
            // not with whatever holds the number.
            if (address.link != link->uid || address.record.family != family)
                continue;
            AddressRecord record = address.record;
            // Filled in only now: the stored record belongs to a uid, and the caller expects the
            // index it asked for.
            record.linkIndex = static_cast<std::uint32_t>(linkIndex);
            selected.push_back(record);
        }
    }
    call.addresses = selected;
    see(call);
    return selected;
}

Result<LinkRecord> ModelSystem::getLink(std::int32_t index) {
    Call& call = begin(CallKind::GetLink);
    call.index = index;
    if (pendingFailure_ && failing(call, pendingText_)) {
        call.injected = true;
        return failure(call.error);
    }
    const Link* link = world_.at(world_.current, index);
    // failing returns true, so a null link does not get past this test to the copy below.
    if (link == nullptr && failing(call, "no such device"))
        return failure(call.error);
    const Link copy = *link;
    LinkRecord record = world_.recordOf(world_.current, copy, true);
    call.links.push_back({record, copy.uid, copy.isVeth() ? copy.partner : 0});
    see(call);
    return record;
}

// The listing's decisions are the kernel code's own (kernel/netns.h); the
// model gives them what the directory and the status reads would.
Result<NamespaceDirectory> ModelSystem::listDirectory(const std::string& path) {
    Call& call = begin(CallKind::ListDirectory);
    call.entry = path;
    // Whether the world alone would make this listing fail, noted before any failure is injected.
    // An entry that vanishes is not counted even if its status read would fail, because the loop
    // below looks at vanishing first.
    call.unlistable =
        path != lslink::report::netnsDir || world_.directoryMissing || world_.directoryUnreadable ||
        std::any_of(world_.entries.begin(), world_.entries.end(),
                    [](const Entry& entry) { return entry.statusFails && !entry.vanishes; });
    if (pendingFailure_ && failing(call, pendingText_)) {
        call.injected = true;
        return failure(call.error);
    }
    if ((path != lslink::report::netnsDir || world_.directoryMissing) &&
        failing(call, "no such file or directory"))
        return failure(call.error);
    if (world_.directoryUnreadable && failing(call, "permission denied"))
        return failure(call.error);
    NamespaceDirectory listed;
    // A directory read yields these two as well. Whether they are dropped is left to isEntryName,
    // so that the kernel code's own rule is what gets tested.
    std::vector<std::string> names = {".", ".."};
    // The names are copied because an entry that vanishes is removed from the world's list during
    // the loop below.
    for (const Entry& entry : world_.entries)
        names.push_back(entry.name);
    for (const std::string& name : names) {
        if (!lslink::kernel::isEntryName(name))
            continue;
        const Entry* entry = world_.entryNamed(name);
        if (entry == nullptr) {
            // "." and ".." kept: they are directories.
            listed.entries.push_back({name, lslink::kernel::entryKindOf(S_IFDIR)});
            continue;
        }
        int statusError = 0;
        if (entry->vanishes) {
            // Removed since the directory was read; the next listing reads
            // it no more.
            world_.removeEntry(static_cast<std::size_t>(entry - world_.entries.data()));
            // Counted by hand, as this change does not come through apply.
            ++changes_;
            statusError = ENOENT;
        } else if (entry->statusFails) {
            statusError = EACCES;
        }
        if (statusError != 0) {
            // entryVanished makes the choice: an error it accepts skips this one entry, any other
            // fails the whole listing, including the entries already gathered.
            if (!lslink::kernel::entryVanished(statusError) &&
                failing(call,
                        statusError == ENOENT ? "no such file or directory" : "permission denied"))
                return failure(call.error);
            continue;
        }
        listed.entries.push_back({name, lslink::kernel::entryKindOf(modeOf(entry->type))});
    }
    lslink::kernel::sortEntries(listed.entries);
    see(call);
    return listed;
}

// As the kernel System opens an entry: a lookup with the flags the kernel
// code chooses for the kind listed, the file system of what the lookup
// reached checked by the kernel code's rule, and only then a real open.
// The entry is looked at as it is now, which may not be what was listed.
Result<NamespaceHandle> ModelSystem::openNamespace(NamespaceDirectory& /*listed*/,
                                                   const DirectoryEntry& listedEntry) {
    Call& call = begin(CallKind::OpenNamespace);
    call.entry = listedEntry.name;
    const std::optional<int> flags = lslink::kernel::lookupFlags(listedEntry.kind);
    // README: an entry that the listing saw as a FIFO, a socket, a device
    // or a directory is passed over: it is not even looked up.
    if (!flags) {
        failing(call, "invalid argument");
        return failure(call.error);
    }
    if (listedEntry.kind == lslink::kernel::EntryKind::Other)
        history_.misuse.push_back("looked up the entry " + listedEntry.name +
                                  ", which the listing saw as neither a file nor a link");
    if (pendingFailure_ && failing(call, pendingText_)) {
        call.injected = true;
        return failure(call.error);
    }
    const Entry* entry = world_.entryNamed(listedEntry.name);
    // The entry may have been removed after it was listed. A missing one ends here, so the pointer
    // can be used below.
    if (entry == nullptr && failing(call, "no such file or directory"))
        return failure(call.error);
    const bool follow = (*flags & O_NOFOLLOW) == 0;
    const bool isLink =
        entry->type == EntryType::ProcessLink || entry->type == EntryType::DanglingLink;
    // README: a symbolic link is followed to its target, a file entry is not.
    if (isLink && follow && listedEntry.kind == lslink::kernel::EntryKind::File)
        history_.misuse.push_back("followed the link " + entry->name +
                                  ", which the listing saw as a file");
    // Stays -1 unless a network namespace is reached. A namespace file of another type keeps it
    // too: it opens, but a switch to it or a question for its id is answered with "invalid
    // argument".
    int netns = -1;
    bool namespaceFile = false;
    const char* reached = nameOf(entry->type);
    switch (entry->type) {
    case EntryType::BoundNamespace:
        netns = entry->target, namespaceFile = true;
        break;
    case EntryType::OtherNamespace:
        // Passes the file system check below, since nsfs serves namespaces of all types.
        namespaceFile = true;
        break;
    case EntryType::ProcessLink:
    case EntryType::DanglingLink:
        if (!follow) {
            reached = "a symbolic link";
            break;
        }
        // The link leads through a process, so it works only while a process holds the namespace.
        // A bound namespace above has no such condition.
        if (entry->type == EntryType::DanglingLink ||
            !world_.namespaces[static_cast<std::size_t>(entry->target)].alive ||
            !world_.namespaces[static_cast<std::size_t>(entry->target)].heldByProcess) {
            failing(call, "no such file or directory");
            return failure(call.error);
        }
        netns = entry->target, namespaceFile = true;
        break;
    default:
        break;
    }
    // tmpfs stands in for all that is not a namespace file, including a link that was reached but
    // not followed. The rule applied is the kernel code's; the model only supplies the number.
    if (!lslink::kernel::isNamespaceFileSystem(
            static_cast<long>(namespaceFile ? NSFS_MAGIC : TMPFS_MAGIC))) {
        failing(call, "invalid argument");
        return failure(call.error);
    }
    // README: a plain file, a FIFO or a device is never opened.
    if (!namespaceFile)
        history_.misuse.push_back(std::string("opened ") + reached + " (the entry " + entry->name +
                                  ")");
    // Tested after the file system check because permission matters only at the real open; before
    // it, a refused plain file would give the wrong error.
    if (entry->unopenable && failing(call, "permission denied"))
        return failure(call.error);
    NamespaceHandle handle = handleOn(netns);
    call.handle = keyOf(handle);
    call.handleNs = netns;
    see(call);
    return handle;
}

Status ModelSystem::switchNamespace(const NamespaceHandle& handle) {
    Call& call = begin(CallKind::Switch);
    call.handle = keyOf(handle);
    const int ns = namespaceOfHandle(handle);
    call.handleNs = ns;
    // Comes before the injected failure, so that the misuse is noted even when an event would have
    // failed the call anyway.
    if (ns == -2) {
        history_.misuse.emplace_back("a switch with a handle that is not open");
        failing(call, "bad file descriptor");
        return failure(call.error);
    }
    if (pendingFailure_ && failing(call, pendingText_)) {
        call.injected = true;
        return failure(call.error);
    }
    if (!world_.mayEnter && failing(call, "operation not permitted"))
        return failure(call.error);
    // Has to precede the next test, which uses ns as a position in the list of namespaces.
    if (ns < 0 && failing(call, "invalid argument"))
        return failure(call.error);
    if (world_.namespaces[static_cast<std::size_t>(ns)].refusesEntry &&
        failing(call, "operation not permitted"))
        return failure(call.error);
    // The new namespace becomes current before collect runs, so that collect judges both it and
    // the one just left by the state after the switch.
    world_.current = ns;
    world_.collect();
    see(call);
    return {};
}

Result<std::int32_t> ModelSystem::namespaceIdOf(const NamespaceHandle& handle) {
    Call& call = begin(CallKind::NamespaceId);
    call.handle = keyOf(handle);
    const int ns = namespaceOfHandle(handle);
    call.handleNs = ns;
    if (ns == -2) {
        history_.misuse.emplace_back("a namespace id asked with a handle that is not open");
        failing(call, "bad file descriptor");
        return failure(call.error);
    }
    if (pendingFailure_ && failing(call, pendingText_)) {
        call.injected = true;
        return failure(call.error);
    }
    if (!world_.reportsIds && failing(call, "operation not supported"))
        return failure(call.error);
    if (ns < 0 && failing(call, "invalid argument"))
        return failure(call.error);
    // An id is relative to the namespace asked from, so the same handle can have another id after
    // a switch. The record keeps it in index, the field that other calls use for a link's index.
    const std::int32_t id = world_.idOf(world_.current, ns);
    call.index = id;
    see(call);
    return id;
}

// Returns nothing and may not throw, so a wrong close can show only in the history; it leaves the
// handle counts alone.
void ModelSystem::closeHandle(int key) noexcept {
    Call& call = begin(CallKind::Close);
    call.handle = key;
    const auto found = handles_.find(key);
    if (found == handles_.end()) {
        history_.misuse.emplace_back("a handle closed twice, or one never made");
    } else {
        call.handleNs = found->second;
        // Undoes the count that handleOn raised, under the same condition, so a handle on no
        // network namespace lowers nothing.
        if (found->second >= 0)
            --world_.namespaces[static_cast<std::size_t>(found->second)].handles;
        handles_.erase(found);
        // Runs once the count is down and the key is gone, because this handle may have been the
        // last thing that held the namespace.
        world_.collect();
    }
    see(call);
}

} // namespace model
