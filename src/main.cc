// lslink: lists the network links of the current network namespace, their
// IPv4 addresses, and where the other end of each veth pair is.
//
// The whole program, wired here: the kernel's netlink transport, the
// rtnetlink client on it, the report's System on that client, and standard
// output with its terminal test and the process environment.
#include <cstdlib>
#include <new>
#include <string_view>

#include "kernel/rtnetlink.h"
#include "kernel/transport.h"
#include "report/kernel_system.h"
#include "report/output.h"
#include "report/report.h"
#include "style/profile.h"

namespace {

std::string_view environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : value;
}

void run() {
    lslink::kernel::KernelTransport transport;
    lslink::kernel::RtnetlinkClient client(transport);
    lslink::report::KernelSystem system(client);
    lslink::report::Output out([](std::string_view bytes) { lslink::report::writeAll(1, bytes); },
                               environmentValue, [] { return lslink::style::isTerminal(1); });
    lslink::report::runReport(out, system);
}

} // namespace

int main() {
    // The exit status is 0 on every path, out of memory included: the
    // report itself says when it is incomplete.
    try {
        run();
    } catch (const std::bad_alloc&) {
        // Standard output could not be set up: nothing has been printed yet.
        lslink::report::writeAll(1, lslink::report::outOfMemoryLine);
    }
    return 0;
}
