// Network namespace handles (descriptors open on namespace files), moving
// the calling thread between namespaces, and the listing of the directory
// that holds the named namespaces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fd.h"
#include "result.h"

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

// What an entry is, as lstat(2) saw it; special covers FIFOs, sockets and
// devices, which are never namespace files.
enum class EntryType { file, directory, symlink, special };

struct DirectoryEntry {
    std::string name;
    EntryType type = EntryType::file;
};

// The entries of a directory, without "." and "..", in ascending byte order
// of name. Entries that vanish before their status is read are left out;
// any other failure fails the listing.
Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path);
