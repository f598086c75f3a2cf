// The interface report of the calling thread's network namespace: per link a
// header line, its IPv4 addresses, for a veth where its peer is, and an
// empty line.
#pragma once

#include "output.h"
#include "system.h"

namespace lslink::report {

// Reaches the system only through `system`, and writes only through `out`.
// Never throws std::bad_alloc: memory that runs out outside a listing ends
// the report with outOfMemoryLine.
void runReport(Output& out, System& system);

} // namespace lslink::report
