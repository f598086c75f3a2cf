#include "report/output.h"

#include <gtest/gtest.h>

#include <map>

using namespace lslink::style;
using namespace lslink::report;

namespace {

const std::string ESC = "\x1b";

// An output into a string, with an environment and a terminal test of the
// test's own.
struct FakeOutput {
    std::map<std::string, std::string> environment;
    bool terminal = false;
    int lookups = 0, terminalTests = 0;
    std::string written;
    Output output{[this](std::string_view bytes) { written += bytes; },
                  [this](const char* name) -> std::string_view {
                      ++lookups;
                      const auto found = environment.find(name);
                      return found == environment.end() ? std::string_view{} : found->second;
                  },
                  [this] {
                      ++terminalTests;
                      return terminal;
                  }};
};

TEST(Output, SelectsTheProfileOnceAtTheFirstRender) {
    FakeOutput fake;
    fake.environment = {{"TERM", "xterm-256color"}};
    fake.terminal = true;
    const ReportStyles styles = makeReportStyles();
    EXPECT_EQ(fake.lookups, 0);
    EXPECT_EQ(fake.output.render(styles.upStyle, "UP"), ESC + "[38;5;42mUP" + ESC + "[0m");
    const int lookupsAtSelection = fake.lookups;
    fake.environment.emplace("NO_COLOR", "1");
    EXPECT_EQ(fake.output.render(styles.headerStyle, "lo"), ESC + "[1;38;5;63mlo" + ESC + "[0m");
    EXPECT_EQ(fake.output.profile(), Profile::Colour256);
    EXPECT_EQ(fake.lookups, lookupsAtSelection);
    EXPECT_EQ(fake.terminalTests, 1);
}

TEST(Output, IntoAPipeNothingIsStyled) {
    FakeOutput fake;
    const ReportStyles styles = makeReportStyles();
    EXPECT_EQ(fake.output.render(styles.headerStyle, "lo"), "lo");
    EXPECT_EQ(fake.output.render(styles.addrStyle, " %s"), " %s");
    EXPECT_EQ(fake.output.profile(), Profile::NoColour);
}

// Names are cleaned where they may reach a terminal: on one, or with colour
// forced for a pager; into a plain pipe they keep their bytes.
TEST(Output, ShownNames) {
    const std::string name = "a\x1b]0;x\x07";
    FakeOutput pipe;
    EXPECT_EQ(pipe.output.shownName(name), name);
    FakeOutput terminal;
    terminal.terminal = true;
    EXPECT_EQ(terminal.output.shownName(name), "a?]0;x?");
    FakeOutput forced;
    forced.environment = {{"CLICOLOR_FORCE", "1"}};
    EXPECT_EQ(forced.output.shownName(name), "a?]0;x?");
    FakeOutput notForced;
    notForced.environment = {{"CLICOLOR_FORCE", "0"}};
    EXPECT_EQ(notForced.output.shownName(name), name);
    // A line break never passes, wherever the report goes.
    EXPECT_EQ(pipe.output.shownName("a\nError listing links: x\r"), "a?Error listing links: x?");
    EXPECT_EQ(terminal.output.shownName("a\nb\r"), "a?b?");
}

TEST(JoinLine, SpacesBetweenAndNewlineAtEnd) {
    EXPECT_EQ(joinLine({}), "\n");
    EXPECT_EQ(joinLine({"a"}), "a\n");
    EXPECT_EQ(joinLine({"  ", "x", "as", "y"}), "   x as y\n");
    EXPECT_EQ(joinLine({"", ""}), " \n");
}

TEST(FormatText, FillsOneDirective) {
    EXPECT_EQ(formatText(" %s", "52:54:00:12:34:56"), " 52:54:00:12:34:56");
    EXPECT_EQ(formatText("\x1b[2m %d\x1b[0m", "1500"), "\x1b[2m 1500\x1b[0m");
    EXPECT_EQ(formatText(" %s\n", "UP"), " UP\n");
    // The argument is never read as a format.
    EXPECT_EQ(formatText(" %s", "a%sb%d%%"), " a%sb%d%%");
    EXPECT_EQ(formatText("100%% %s", "x"), "100% x");
    EXPECT_EQ(formatText(" %s %s", "x"), " x %s");
    EXPECT_EQ(formatText("%", "x"), "%");
}

// Names without line breaks.
TEST(PrintableName, ControlAndInvalidBytesMaskedOnTerminalOnly) {
    struct Case {
        std::string name;
        std::string onTerminal;
    };
    const Case cases[] = {
        {"eth0", "eth0"},
        {"a%sb", "a%sb"},
        {"\x1b[31mred", "?[31mred"},
        {std::string("a\0b", 3), "a?b"},
        {"tab\there", "tab?here"},
        {"del\x7f", "del?"},
        {"c1\xc2\x9b"
         "2J",
         "c1?2J"},
        {"c1\xc2\x80\xc2\x9f", "c1??"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"lone\xc2", "lone?"},
        {"\xe4\xb8\xad", "\xe4\xb8\xad"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        // A lone 0x9b is CSI to an 8-bit terminal; every invalid byte is one "?".
        {"a\x9b"
         "2J",
         "a?2J"},
        {"\xff\xfe", "??"},
        {"\xe4\xb8", "??"},
        {"\xc0\xaf", "??"},           // overlong "/"
        {"\xed\xa0\x80", "???"},      // a surrogate
        {"\xf4\x90\x80\x80", "????"}, // above U+10FFFF
        {"\xe2\x80\xae"
         "evil",
         "?evil"}, // U+202E RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "???"},
        {"\xe2\x80\xa9\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x81\xaa"}, // U+2029 and U+206A pass
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printableName(c.name, true), c.onTerminal);
        EXPECT_EQ(printableName(c.name, false), c.name);
    }
}

// A line feed or carriage return would end the name's line early and let the
// rest of the name pass for a line of its own, such as a forged error line,
// also in a pipe that a script reads. Every other byte, the vertical tab,
// form feed, NEL and U+2028 included, stays as it is in a pipe: grep, awk
// and the shell's read end a line at a line feed alone.
TEST(PrintableName, LineBreaksMaskedEverywhere) {
    struct Case {
        std::string name;
        std::string inPipe;
        std::string onTerminal;
    };
    const Case cases[] = {
        {"a\nError listing links: operation not permitted",
         "a?Error listing links: operation not permitted",
         "a?Error listing links: operation not permitted"},
        {"\n", "?", "?"},
        {"\r", "?", "?"},
        {"a\r\nb\n\n", "a??b??", "a??b??"},
        {"web\r   Peer in namespace: db as eth0", "web?   Peer in namespace: db as eth0",
         "web?   Peer in namespace: db as eth0"},
        {"tab\there\n", "tab\there?", "tab?here?"},
        {"\x1b[2K\rfake", "\x1b[2K?fake", "?[2K?fake"},
        {"\xc3\xa9\n\xc3\xa9", "\xc3\xa9?\xc3\xa9", "\xc3\xa9?\xc3\xa9"},
        {"\xff\n", "\xff?", "??"},
        {"\xe4\n\xb8", "\xe4?\xb8", "???"},
        // Not line breaks here: kept in a pipe, masked as controls on a terminal.
        {"v\vf\f", "v\vf\f", "v?f?"},
        {"nel\xc2\x85", "nel\xc2\x85", "nel?"},
        {"ls\xe2\x80\xa8", "ls\xe2\x80\xa8", "ls\xe2\x80\xa8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printableName(c.name, false), c.inPipe);
        EXPECT_EQ(printableName(c.name, true), c.onTerminal);
    }
}

} // namespace

// Sequences that decode to a code point only when a check is missed: an
// overlong form, a surrogate, a lead byte read as a continuation. Each one
// would hand a terminal the raw bytes, a C1 control among them (0x9b is CSI
// to an 8-bit terminal). The code points at the edges of the valid ranges
// pass whole.
TEST(PrintableName, MalformedSequencesPassNoByte) {
    struct Case {
        std::string name;
        std::string onTerminal;
    };
    const Case cases[] = {
        {"\xe0\x9b\x80", "???"},                  // overlong U+06C0, carrying 0x9b
        {"\xe0\x80\xaf", "???"},                  // overlong "/" in three bytes
        {"\xf0\x80\x80\xaf", "????"},             // overlong "/" in four bytes
        {"\xf0\x8f\xbf\xbf", "????"},             // overlong U+FFFF
        {"\xed\xa0\x80", "???"},                  // U+D800, the first surrogate
        {"\xed\xbf\xbf", "???"},                  // U+DFFF, the last surrogate
        {"\xe0\xe0\x9b", "???"},                  // a lead byte is no continuation
        {"\xe1\xc0\x9b", "???"},                  // nor is 0xc0
        {"\xf5\x80\x80\x80", "????"},             // no lead above 0xf4
        {"\xdf\xbf", "\xdf\xbf"},                 // U+07FF
        {"\xe0\xa0\x80", "\xe0\xa0\x80"},         // U+0800
        {"\xed\x9f\xbf", "\xed\x9f\xbf"},         // U+D7FF
        {"\xee\x80\x80", "\xee\x80\x80"},         // U+E000
        {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"}, // U+10000
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"}, // U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printableName("a" + c.name + "b", true), "a" + c.onTerminal + "b")
            << testing::PrintToString(c.name);
        EXPECT_EQ(printableName(c.name, false), c.name);
    }
}
