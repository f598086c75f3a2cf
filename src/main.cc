// lslink: lists the network links of the current network namespace, their
// IPv4 addresses, and where the other end of each veth pair is.
#include <new>

#include "report/output.h"
#include "report/report.h"

int main() {
    // The exit status is 0 on every path, out of memory included: the
    // report itself says when it is incomplete.
    try {
        lslink::report::runReport(lslink::report::standardOutput(), lslink::report::kernelSystem());
    } catch (const std::bad_alloc&) {
        // Standard output or the system could not be set up: nothing has
        // been printed yet.
        lslink::report::writeAll(1, lslink::report::outOfMemoryLine);
    }
    return 0;
}
