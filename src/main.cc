// lslink: lists the network links of the current network namespace, their
// IPv4 addresses, and where the other end of each veth pair is.
#include "report/report.h"

int main() {
    runReport(standardOutput());
    return 0;
}
