// Network namespace handles (descriptors open on namespace files), moving
// the calling thread between namespaces, and the listing of the directory
// that holds the named namespaces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

inline constexpr int kNoNamespace = -1;

// The handle is the descriptor, opened read-only and close-on-exec.
Result<int> openNamespace(const std::string& path);
// The calling thread's current network namespace, through /proc.
Result<int> openCurrentNamespace();
// On success the handle becomes kNoNamespace; on failure it is left as is.
Status closeNamespace(int& handle);
// Moves the calling thread, and only it, into the namespace of the handle.
Status switchNamespace(int handle);

std::string currentNamespacePath(int pid, int tid);

// The entry names of a directory, without "." and "..", in ascending byte
// order. Entries that vanish before their status is read are left out; any
// other failure fails the listing.
Result<std::vector<std::string>> listDirectory(const std::string& path);
