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

// The handle is the descriptor, opened read-only and close-on-exec. Only a
// namespace file is opened: the path, symbolic links followed, is looked up
// first (O_PATH), and anything else (a device, a FIFO, a regular file)
// fails with EINVAL without having been opened.
Result<UniqueFd> openNamespace(const std::string& path);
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
    // A FIFO, a socket or a device, as lstat(2) saw it: never a namespace
    // file. Symbolic links are not followed here.
    bool special = false;
};

// The entries of a directory, without "." and "..", in ascending byte order
// of name. Entries that vanish before their status is read are left out;
// any other failure fails the listing.
Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path);

} // namespace lslink::kernel
