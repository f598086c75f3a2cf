/*
 * Runs the whole report against a scripted FakeSystem and compares the exact text it writes. The
 * fixture holds the fake namespaces, the environment and the terminal flag; a test fills these in
 * first and then calls run(), which wires them into an Output through three callbacks and collects
 * the bytes. Several tests also look at the fake's call log, because the order of opening, listing
 * and closing namespaces is part of what they check. With the fixture's defaults there is no
 * terminal and no variable set, so the expected text is free of escape sequences.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/socket.h>

#include "fake_system.h"

using namespace lslink::style;

// FakeSystem and veth(), and the kernel's and the report's names they use.
using namespace fake;

namespace {

const std::string ESC = "\x1b";

// The link index is stored in the record and is also the key under which tests file it in
// `addresses`; the two are kept equal.
AddressRecord ipv4(std::uint32_t linkIndex, std::array<std::uint8_t, 4> bytes, int maskBits) {
    AddressRecord record{.family = AF_INET,
                         .linkIndex = linkIndex,
                         .hasAddress = true,
                         .addressSize = 4,
                         .maskBits = maskBits};
    // Fills just the first four bytes, which matches the addressSize of 4 set above.
    std::copy(bytes.begin(), bytes.end(), record.address.begin());
    return record;
}

// The hardware address is raw bytes, not text: the six bytes 52 54 00 12 34 56 are printed as
// 52:54:00:12:34:56. An empty string means the link has none.
LinkRecord device(std::string name, std::int32_t index, std::string hardwareAddress, bool up,
                  std::uint32_t mtu = 1500) {
    return LinkRecord{.index = index,
                      .up = up,
                      .name = std::move(name),
                      .hardwareAddress = std::move(hardwareAddress),
                      .mtu = mtu};
}

// The report of a fake system into a string.
struct ReportTest : testing::Test {
    FakeSystem system;
    std::map<std::string, std::string> environment;
    // Read when the callback runs, not when the fixture is built, so a test may set it at any time
    // before run().
    bool terminal = false;
    int terminalTests = 0;
    // Grows with each write and is not cleared by run(), so a second run in one test would return
    // both reports joined.
    std::string written;

    std::string run() {
        Output out([this](std::string_view bytes) { written += bytes; },
                   [this](const char* name) -> std::string_view {
                       const auto found = environment.find(name);
                       // The string converts to a view of the map's own value, so no temporary is
                       // left behind; the view holds as long as the entry is unchanged.
                       return found == environment.end() ? std::string_view{} : found->second;
                   },
                   [this] {
                       ++terminalTests;
                       return terminal;
                   });
        runReport(out, system);
        return written;
    }
};

TEST_F(ReportTest, HeaderAndAddressLines) {
    // The addresses contain zero bytes, so their strings need the explicit length 6; without it
    // they would end at the first zero. The name "%s" must come out literally, never taken as a
    // format.
    system.namespaces[0].links = {
        device("lo", 1, "", true, 65536),
        device("eth0", 2, std::string("\x52\x54\x00\x12\x34\x56", 6), false),
        device("%s", 3, std::string("\x00\x16\x3e\x00\x00\x01", 6), true),
        device("eth1", 4, "", true)};
    system.namespaces[0].addresses[1] = {ipv4(1, {127, 0, 0, 1}, 8)};
    system.namespaces[0].addresses[2] = {ipv4(2, {192, 0, 2, 10}, 24),
                                         AddressRecord{.family = AF_INET, .linkIndex = 2},
                                         ipv4(2, {10, 0, 0, 1}, 32)};
    // The first record without an address: the rest are shown all the same.
    system.namespaces[0].addresses[4] = {AddressRecord{.family = AF_INET, .linkIndex = 4},
                                         ipv4(4, {10, 0, 0, 4}, 24)};
    // Hardware address and MTU each bring a leading space, even when empty. After "lo" come the
    // separator, the empty address's space and the one before 65536, so three spaces; "eth0" has
    // two before its address.
    EXPECT_EQ(run(), "lo   65536 UP\n   127.0.0.1/8\n\n"
                     "eth0  52:54:00:12:34:56 1500 DOWN\n   192.0.2.10/24\n   <nil>\n"
                     "   10.0.0.1/32\n\n"
                     "%s  00:16:3e:00:00:01 1500 UP\n\n"
                     "eth1   1500 UP\n   <nil>\n   10.0.0.4/24\n\n");
}

TEST_F(ReportTest, AFailedAddressListingBlanksOnlyThatLink) {
    system.namespaces[0].links = {device("a", 2, "", true), device("b", 3, "", true)};
    // Link 2 does have an address, so its empty block below can only come from the failed listing.
    system.namespaces[0].addresses[2] = {ipv4(2, {10, 0, 0, 2}, 24)};
    system.namespaces[0].addresses[3] = {ipv4(3, {10, 0, 0, 3}, 24)};
    system.namespaces[0].addressListingFails = {2};
    EXPECT_EQ(run(), "a   1500 UP\n\nb   1500 UP\n   10.0.0.3/24\n\n");
}

TEST_F(ReportTest, TheTwoFailuresThatStopTheReport) {
    {
        // A separate system and output keep this case's calls and text out of the fixture's, which
        // the second case uses.
        FakeSystem failing;
        failing.currentNamespaceFails = systemError(ENOENT);
        std::string out;
        Output output([&](std::string_view bytes) { out += bytes; },
                      [](const char*) { return std::string_view{}; }, [] { return false; });
        runReport(output, failing);
        EXPECT_EQ(out, "Error getting current netns: no such file or directory\n");
        // No handle was obtained, so nothing is listed and nothing closed.
        EXPECT_EQ(failing.calls, std::vector<std::string>{"open current"});
    }
    system.namespaces[0].listingFails = true;
    terminal = true;
    environment = {{"TERM", "xterm-256color"}};
    EXPECT_EQ(run(), "Error listing links: invalid argument\n");
    // Nothing was rendered, so no profile was chosen.
    EXPECT_EQ(terminalTests, 0);
}

TEST_F(ReportTest, NoLinksPrintNothing) {
    EXPECT_EQ(run(), "");
    // The starting namespace's handle is closed as the report's last step.
    EXPECT_EQ(system.calls,
              (std::vector<std::string>{"open current", "links start", "close start"}));
}

TEST_F(ReportTest, VethBlocksInOrderAndTheNextLinkFromTheStart) {
    // Both vb and the peer of h0 have index 3. The peer of h0 lies under namespace id 1, so the
    // report must name eth0 in "web" and not the local vb.
    system.namespaces[0].links = {veth("va", 2, 3), veth("vb", 3, 2), veth("h0", 4, 3, 1),
                                  device("e1", 5, "", false)};
    system.namespaces[0].addresses[2] = {ipv4(2, {10, 1, 0, 1}, 24)};
    system.namespaces[0].addresses[5] = {ipv4(5, {10, 5, 0, 1}, 24)};
    system.entries = {"web"};
    system.entryNamespace = {{"web", 1}};
    system.namespaces[0].ids = {{1, 1}};
    system.namespaces[1].links = {veth("eth0", 3, 4, 0)};
    system.namespaces[1].ids = {{0, 0}};
    system.namespaces[1].addresses[5] = {ipv4(5, {10, 99, 0, 1}, 24)};
    EXPECT_EQ(run(), "va   0 DOWN\n   10.1.0.1/24\n   Veth interface\n   Likely peer: vb\n\n"
                     "vb   0 DOWN\n   Veth interface\n   Likely peer: va\n\n"
                     "h0   0 DOWN\n   Veth interface\n   Peer in namespace: web as eth0\n\n"
                     "e1   1500 DOWN\n   10.5.0.1/24\n\n");
    EXPECT_EQ(system.calls.end()[-2], "addresses 5 in start");
    EXPECT_EQ(system.calls.back(), "close start");
    EXPECT_EQ(system.current(), 0);
    EXPECT_EQ(system.openHandles(), 0u);
}

// The thread could not be moved back: every later listing would describe
// the entered namespace, so the report ends there, and the peer found
// inside, which only the start can confirm, is not printed.
TEST_F(ReportTest, AFailedRestoreEndsTheReportWithoutAPeer) {
    // The second link is there to be missing: its block would appear if the loop went on after the
    // failed restore.
    system.namespaces[0].links = {veth("h0", 2, 3, 1), device("e1", 5, "", false)};
    system.entries = {"web"};
    system.entryNamespace = {{"web", 1}};
    system.namespaces[1].links = {veth("eth0", 3, 2, 0)};
    system.namespaces[1].ids = {{0, 0}};
    system.restoreFails = true;
    EXPECT_EQ(run(), "h0   0 DOWN\n   Veth interface\nError restoring netns: invalid argument\n");
}

TEST_F(ReportTest, NotFoundAfterAScanFailure) {
    system.namespaces[0].links = {veth("h0", 2, 3, 1)};
    // Unlike a failed restore, a failed scan does not end the report: the block goes on to its
    // "not found" line and closes with the usual blank line.
    system.scanFails = true;
    EXPECT_EQ(run(), "h0   0 DOWN\n   Veth interface\n   Could not scan netns dir\n"
                     "   Peer not found \u2014 may be deleted or hidden\n\n");
}

// On a terminal: the profile is chosen once, at the first render, and every
// name from outside is shown in its safe form, the local peer's too.
TEST_F(ReportTest, OnATerminal) {
    terminal = true;
    environment = {{"TERM", "xterm-256color"}};
    // The control bytes 1b, 07 and 9b each become one "?", while printable characters stay, so
    // "]0;x" survives without the escape that gave it meaning.
    system.namespaces[0].links = {veth("a\x1b]0;x\x07", 2, 3), veth("b\x9b", 3, 2)};
    const std::string out = run();
    const auto sgr = [](const std::string& parameters, const std::string& text) {
        return ESC + "[" + parameters + "m" + text + ESC + "[0m";
    };
    EXPECT_EQ(out, sgr("1;38;5;63", "a?]0;x?") + " " + sgr("2", " ") + sgr("2", " 0") + " " +
                       sgr("38;5;196", "DOWN") + "\n   " + sgr("38;5;33", "Veth interface") +
                       "\n   " + sgr("38;5;33", "Likely peer:") + " b?\n\n" +
                       sgr("1;38;5;63", "b?") + " " + sgr("2", " ") + sgr("2", " 0") + " " +
                       sgr("38;5;196", "DOWN") + "\n   " + sgr("38;5;33", "Veth interface") +
                       "\n   " + sgr("38;5;33", "Likely peer:") + " a?]0;x?\n\n");
    // Two link blocks were rendered, yet the terminal was tested once.
    EXPECT_EQ(terminalTests, 1);
}

} // namespace
