// The interface report of the calling thread's network namespace: per link a
// header line, its IPv4 addresses, for a veth where its peer is, and an
// empty line.
#pragma once

#include "output.h"
#include "system.h"

namespace lslink::report {

// Reaches the system only through `system`, and writes only through `out`.
void runReport(Output& out, System& system);

} // namespace lslink::report
