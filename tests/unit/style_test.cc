/*
 * Pins the exact bytes that styled report text turns into, and the cell counts that its padding
 * relies on. The fixture tests pass a Style, a text and a colour profile to renderWithProfile and
 * compare the whole returned string, escape sequences included. The displayWidth tests check how
 * many terminal cells a UTF-8 string takes, counting escape sequences and control characters as
 * zero. The two halves meet in multi-line text, where shorter lines are filled with spaces up to
 * the widest one, measured in cells and not bytes.
 */
#include "style/style.h"

#include <gtest/gtest.h>

#include "style/width.h"

using namespace lslink::style;

namespace {

const std::string ESC = "\x1b";

// `text` between the SGR sequence of `codes` and the reset.
std::string inStyle(const std::string& codes, const std::string& text) {
    return ESC + "[" + codes + "m" + text + ESC + "[0m";
}

class RenderTest : public testing::Test {
  protected:
    // Built anew for each test, since gtest constructs a fixture per test; the case tables may
    // therefore point into it for the length of the test body.
    ReportStyles styles = makeReportStyles();
};

TEST_F(RenderTest, EveryStyleUnderEveryProfile) {
    using enum Profile;
    struct Case {
        const Style* style;
        const char* trueColour;
        const char* colour256;
        const char* colour16;
    };
    // addrStyle sets no colour, so its code stays the same in all three colour profiles, while
    // palette indexes such as 63 drop to a basic code, here 94, under Colour16.
    const Case cases[] = {
        {&styles.headerStyle, "1;38;5;63", "1;38;5;63", "1;94"},
        {&styles.ipStyle, "38;5;203", "38;5;203", "91"},
        {&styles.upStyle, "38;5;42", "38;5;42", "92"},
        {&styles.downStyle, "38;5;196", "38;5;196", "91"},
        {&styles.addrStyle, "2", "2", "2"},
        {&styles.infoStyle, "38;5;33", "38;5;33", "94"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderWithProfile(*c.style, "text", TrueColour), inStyle(c.trueColour, "text"));
        EXPECT_EQ(renderWithProfile(*c.style, "text", Colour256), inStyle(c.colour256, "text"));
        EXPECT_EQ(renderWithProfile(*c.style, "text", Colour16), inStyle(c.colour16, "text"));
        // Without colour even bold and the closing reset disappear, so the text comes back bare.
        EXPECT_EQ(renderWithProfile(*c.style, "text", NoColour), "text");
    }
}

TEST_F(RenderTest, ExactBytes) {
    using enum Profile;
    struct Case {
        const char* name;
        const Style& style;
        std::string text;
        Profile profile;
        std::string expected;
    };
    // Padding follows the reset, outside the style: in "ab\nc" the second line is one cell short
    // and gets one plain space. A tab becomes four spaces before measuring, so "\t" above "abcdef"
    // gains two more, six in all. A trailing newline leaves an empty last line that is still
    // styled and padded.
    const Case cases[] = {
        {"lo_256", styles.headerStyle, "lo", Colour256, ESC + "[1;38;5;63mlo" + ESC + "[0m"},
        {"lo_16", styles.headerStyle, "lo", Colour16, ESC + "[1;94mlo" + ESC + "[0m"},
        {"lo_none", styles.headerStyle, "lo", NoColour, "lo"},
        {"empty_256", styles.headerStyle, "", Colour256, ESC + "[1;38;5;63m" + ESC + "[0m"},
        {"empty_none", styles.headerStyle, "", NoColour, ""},
        {"tab", styles.upStyle, "\t", Colour256, ESC + "[38;5;42m    " + ESC + "[0m"},
        {"tab_inside", styles.upStyle, "a\tb", NoColour, "a    b"},
        {"format_s", styles.addrStyle, " %s", Colour16, ESC + "[2m %s" + ESC + "[0m"},
        {"format_d", styles.addrStyle, " %d", TrueColour, ESC + "[2m %d" + ESC + "[0m"},
        {"format_none", styles.addrStyle, " %s", NoColour, " %s"},
        {"spaces_kept", styles.ipStyle, "  x  ", NoColour, "  x  "},
        {"two_lines", styles.upStyle, "ab\nc", Colour256,
         ESC + "[38;5;42mab" + ESC + "[0m\n" + ESC + "[38;5;42mc" + ESC + "[0m "},
        {"two_lines_none", styles.upStyle, "ab\nc", NoColour, "ab\nc "},
        {"crlf", styles.upStyle, "ab\r\nc", NoColour, "ab\nc "},
        {"lone_cr_counts_zero", styles.upStyle, "a\rb\ncd", NoColour, "a\rb\ncd"},
        {"trailing_lf", styles.upStyle, "abc\n", Colour256,
         ESC + "[38;5;42mabc" + ESC + "[0m\n" + ESC + "[38;5;42m" + ESC + "[0m   "},
        {"wide_characters", styles.upStyle, "\xe4\xb8\xad\xe6\x96\x87\nabcde", NoColour,
         "\xe4\xb8\xad\xe6\x96\x87 \nabcde"},
        {"tab_counts_four", styles.upStyle, "\t\nabcdef", NoColour, "      \nabcdef"},
        {"escape_counts_zero", styles.upStyle, "\x1b[31mab\nabc", NoColour, "\x1b[31mab \nabc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderWithProfile(c.style, c.text, c.profile), c.expected) << c.name;
}

// The bright half of the basic colours has SGR codes of its own.
TEST_F(RenderTest, BasicColoursUnder16Colours) {
    // Colours 0 to 7 map to 30 plus the index, and 8 to 15 to 90 plus the index less 8, so 15
    // gives 97.
    const std::pair<const char*, std::string> cases[] = {
        {"0", "30"}, {"7", "37"}, {"8", "90"}, {"9", "91"}, {"15", "97"}};
    for (const auto& [colour, code] : cases) {
        Style style;
        style.foreground = colour;
        EXPECT_EQ(renderWithProfile(style, "x", Profile::Colour16), inStyle(code, "x")) << colour;
    }
}

TEST_F(RenderTest, ColourThatNamesNothing) {
    // An unknown colour adds no code but leaves the other attributes working.
    Style bold{true, false, "not-a-colour"};
    EXPECT_EQ(renderWithProfile(bold, "x", Profile::Colour256), ESC + "[1mx" + ESC + "[0m");
    // With no attribute left to set, neither an opening sequence nor a reset is written.
    Style plain{false, false, ""};
    EXPECT_EQ(renderWithProfile(plain, "x", Profile::Colour256), "x");
}

TEST(DisplayWidth, Cells) {
    EXPECT_EQ(displayWidth(""), 0u);
    EXPECT_EQ(displayWidth("abc"), 3u);
    EXPECT_EQ(displayWidth("\x1b[1;38;5;63mlo\x1b[0m"), 2u);
    EXPECT_EQ(displayWidth("a\rb\x07"), 2u);
    EXPECT_EQ(displayWidth("\xe4\xb8\xad"), 2u); // CJK ideograph
    EXPECT_EQ(displayWidth("e\xcc\x81"), 1u);    // e and a combining acute
    EXPECT_EQ(displayWidth("\xef\xbc\xa1"), 2u); // full-width A
    EXPECT_EQ(displayWidth("\xe2\x80\x94"), 1u); // em dash
    EXPECT_EQ(displayWidth("\xc2\x9b"), 0u);     // C1 control
    EXPECT_EQ(displayWidth("\xff\xe4\xb8"), 3u); // malformed bytes, one cell each
    // Decoded as strictly as names are: an overlong form of U+06C0 and an
    // encoded surrogate are three stray bytes each, not one character.
    EXPECT_EQ(displayWidth("\xe0\x9b\x80"), 3u);
    EXPECT_EQ(displayWidth("\xed\xbf\xbf"), 3u);
    EXPECT_EQ(displayWidth("\xf0\x9f\x98\x80"), 2u); // emoji
    EXPECT_EQ(displayWidth("a\xcd\xaf"), 1u);        // U+036F, the last of a zero-width range
    EXPECT_EQ(displayWidth("\xcd\xb0"), 1u);         // U+0370, just after it
}

// A CSI sequence ends at its first final byte, 0x40 to 0x7e, both ends
// included; any other escape takes the one byte after it.
TEST(DisplayWidth, EscapeSequencesTakeNoCells) {
    // The tilde is 0x7e, the upper bound; the digit before it is a parameter and doesn't end the
    // sequence.
    EXPECT_EQ(displayWidth("\x1b[2~ab"), 2u);
    EXPECT_EQ(displayWidth("\x1b[@ab"), 2u);
    // The question mark is 0x3f, one below the range, so the sequence runs on to the l.
    EXPECT_EQ(displayWidth("\x1b[?25lab"), 2u);
    // The literal is split because a hex escape takes every hex digit that follows, and would
    // swallow "7ab".
    EXPECT_EQ(displayWidth("\x1b"
                           "7ab"),
              2u);
    // An unfinished sequence runs to the end of the string and adds nothing.
    EXPECT_EQ(displayWidth("ab\x1b["), 2u);
}

} // namespace
