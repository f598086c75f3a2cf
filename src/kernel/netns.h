// Network namespace handles (descriptors open on namespace files), moving
// the calling thread between namespaces, and the listing of the directory
// that holds the named namespaces.
#pragma once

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

// The handle is the descriptor, opened read-only and close-on-exec, on a
// namespace file only (EINVAL otherwise). `seen` is what the listing showed
// of the path: a file is opened without following links, a link is looked
// up first (O_PATH) and its target opened only if it is a namespace file,
// anything else is refused unopened.
Result<UniqueFd> openNamespace(const std::string& path, EntryKind seen);
// The calling thread's current network namespace, through
// /proc/thread-self.
Result<UniqueFd> openCurrentNamespace();
// Closes the handle now and reports a failure; the handle is released
// either way (close(2) on Linux never leaves the descriptor open).
Status closeNamespace(UniqueFd& handle);
// Moves the calling thread, and only it, into the namespace of the handle.
Status switchNamespace(int handle);

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};

// The entries of a directory, without "." and "..", in ascending byte order
// of name. Entries that vanish before their status is read are left out;
// any other failure fails the listing, one of memory too (ENOMEM).
Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path);

} // namespace lslink::kernel
