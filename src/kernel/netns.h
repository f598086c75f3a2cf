// Network namespace handles (descriptors open on namespace files), moving
// the calling thread between namespaces, and the listing of the directory
// that holds the named namespaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fd.h"
#include "result.h"

namespace lslink::kernel {

// What the listing's status read showed of an entry, links not followed.
enum class EntryKind {
    File, // a regular file, what a namespace mounted on an entry shows
    Link, // a symbolic link
    Other // a directory, a FIFO, a socket, a device: never a namespace file
};

// The calling thread's current network namespace, through
// /proc/thread-self.
Result<UniqueFd> openCurrentNamespace();
// Moves the calling thread, and only it, into the namespace of the handle.
Status switchNamespace(int handle);

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};

// One listing of a directory of namespace entries, kept for the search that
// made it. The directory stays open so that each entry is opened relative
// to the directory that was read, by its name alone.
struct NamespaceDirectory {
    std::vector<DirectoryEntry> entries; // ascending byte order of name
    UniqueFd directory;
    // /proc/self/fd, opened once, when the first entry is reopened.
    UniqueFd descriptors;
};

// The decisions of the listing and of the open, apart from the system calls
// they decide about, so that a System in memory makes the same ones.
//  - whether a name read from the directory is an entry (not "." or "..");
//  - what kind the status read's mode shows;
//  - whether a status read that failed with errnum leaves the entry out
//    (it vanished since the directory was read) rather than failing the
//    listing;
//  - the order of the entries: ascending byte order of name;
//  - the flags of the lookup (O_PATH) of an entry listed as that kind, or
//    none when the entry is passed over unopened;
//  - whether a looked-up file lies on the namespace file system, the only
//    one that is then opened.
bool isEntryName(std::string_view name);
EntryKind entryKindOf(unsigned mode);
bool entryVanished(int errnum);
void sortEntries(std::vector<DirectoryEntry>& entries);
std::optional<int> lookupFlags(EntryKind kind);
bool isNamespaceFileSystem(long fileSystemType);

// The entries of a directory, without "." and "..", in ascending byte order
// of name. Entries that vanish before their status is read are left out;
// any other failure fails the listing, one of memory too (ENOMEM). The
// directory is read into the buffer, which is sized at the first listing
// and kept by the caller for the next ones.
Result<NamespaceDirectory> listDirectory(const std::string& path, std::vector<char>& buffer);

// The handle is a descriptor, read-only and close-on-exec, on a namespace
// file (EINVAL for anything else). No other file is ever opened: the entry
// is looked up (O_PATH, which opens nothing), without following links when
// the listing saw a file, its file system checked on that descriptor, and
// only a namespace file is opened, through the descriptor. An entry the
// listing saw as neither a file nor a link is refused unopened.
Result<UniqueFd> openNamespace(NamespaceDirectory& listed, const DirectoryEntry& entry);

} // namespace lslink::kernel
