// lslink: lists the network links of the current network namespace, their
// IPv4 addresses, and where the other end of each veth pair is.
#include <new>

#include "report/report.h"

int main() {
    // Out of memory ends the report where it is: what was printed stands,
    // and the exit status is 0 as on every other path.
    try {
        lslink::report::runReport(lslink::report::standardOutput(), lslink::report::kernelSystem());
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
