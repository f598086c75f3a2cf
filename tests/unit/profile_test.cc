/*
 * Checks how a colour profile is chosen and how a terminal is recognised. Each row of the table
 * holds an environment, a terminal flag and the profile expected from them; the parameterised test
 * wraps the row's map in a lookup function and hands it with the flag to selectProfile. The
 * variables therefore come from the row and not from the process running the tests. The terminal
 * check is tested apart from the table, on real descriptors, because selectProfile takes its
 * answer as a plain bool.
 */
#include "style/profile.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

using namespace lslink::style;

namespace {

using Environment = std::map<std::string, std::string>;

// The lookup keeps a reference to the map and returns views into its values, so the map must
// outlive both. A temporary map would leave them dangling; the test below passes one that belongs
// to its parameter, which lasts for the whole test.
EnvironmentLookup lookupIn(const Environment& environment) {
    return [&environment](const char* name) -> std::string_view {
        // The key type is std::string, so the search builds a string from the name, which must be
        // a null-terminated string and not null.
        const auto it = environment.find(name);
        // An unset variable and one set to "" both give a view of length 0. The rows
        // "no_color_empty" and "ci_empty" rely on this: they expect Colour256, as "term_256color"
        // does without those variables.
        return it == environment.end() ? std::string_view{} : std::string_view(it->second);
    };
}

// Rows fill this aggregate by position, so reordering the members means reordering each row of the
// table.
struct SelectionCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    Environment environment;
    bool terminal;
    Profile expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileSelectionTest : public testing::TestWithParam<SelectionCase> {};

// The rows fix precedence as well as single variables. With TERM=xterm-256color on a terminal,
// CLICOLOR=0 expects NoColour; adding CLICOLOR_FORCE=1 brings back Colour256, but the same force
// beside CI=1 gives only Colour16.
TEST_P(ProfileSelectionTest, Selects) {
    const SelectionCase& c = GetParam();
    EXPECT_EQ(selectProfile(lookupIn(c.environment), c.terminal), c.expected);
}

constexpr bool kTerminal = true;
// Without a terminal, TERM does not raise the result: CLICOLOR_FORCE=1 with xterm-256color still
// expects Colour16, and COLORTERM=truecolor without a force expects NoColour.
constexpr bool kPipe = false;
using enum Profile;

// No prefix: the fixture names the cases, and ctest's lines stay short.
INSTANTIATE_TEST_SUITE_P(
    , ProfileSelectionTest,
    testing::Values(
        SelectionCase{"pipe_nothing_set", {}, kPipe, NoColour},
        SelectionCase{"pipe_force", {{"CLICOLOR_FORCE", "1"}}, kPipe, Colour16},
        SelectionCase{"pipe_force_yes", {{"CLICOLOR_FORCE", "yes"}}, kPipe, Colour16},
        SelectionCase{"pipe_force_00", {{"CLICOLOR_FORCE", "00"}}, kPipe, Colour16},
        SelectionCase{"pipe_force_false", {{"CLICOLOR_FORCE", "false"}}, kPipe, Colour16},
        SelectionCase{"pipe_force_zero", {{"CLICOLOR_FORCE", "0"}}, kPipe, NoColour},
        SelectionCase{"pipe_force_empty", {{"CLICOLOR_FORCE", ""}}, kPipe, NoColour},
        SelectionCase{"pipe_force_with_256_term",
                      {{"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
                      kPipe,
                      Colour16},
        SelectionCase{
            "no_color", {{"NO_COLOR", "1"}, {"TERM", "xterm-256color"}}, kTerminal, NoColour},
        SelectionCase{"no_color_beats_force",
                      {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
                      kTerminal,
                      NoColour},
        // Any value counts, not only "1".
        SelectionCase{
            "no_color_yes", {{"NO_COLOR", "yes"}, {"TERM", "xterm-256color"}}, kTerminal, NoColour},
        SelectionCase{
            "no_color_zero", {{"NO_COLOR", "0"}, {"TERM", "xterm-256color"}}, kTerminal, NoColour},
        SelectionCase{"no_color_yes_beats_force",
                      {{"NO_COLOR", "yes"}, {"CLICOLOR_FORCE", "1"}},
                      kPipe,
                      NoColour},
        SelectionCase{
            "no_color_empty", {{"NO_COLOR", ""}, {"TERM", "xterm-256color"}}, kTerminal, Colour256},
        SelectionCase{
            "clicolor_zero", {{"CLICOLOR", "0"}, {"TERM", "xterm-256color"}}, kTerminal, NoColour},
        SelectionCase{"clicolor_zero_forced",
                      {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
                      kTerminal,
                      Colour256},
        SelectionCase{
            "clicolor_one", {{"CLICOLOR", "1"}, {"TERM", "xterm-256color"}}, kTerminal, Colour256},
        SelectionCase{"clicolor_false",
                      {{"CLICOLOR", "false"}, {"TERM", "xterm-256color"}},
                      kTerminal,
                      Colour256},
        SelectionCase{"ci", {{"CI", "true"}, {"TERM", "xterm-256color"}}, kTerminal, NoColour},
        SelectionCase{"ci_forced",
                      {{"CI", "1"}, {"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
                      kTerminal,
                      Colour16},
        SelectionCase{"ci_empty", {{"CI", ""}, {"TERM", "xterm-256color"}}, kTerminal, Colour256},
        SelectionCase{"force_does_not_lower",
                      {{"CLICOLOR_FORCE", "1"}, {"TERM", "xterm-256color"}},
                      kTerminal,
                      Colour256},
        SelectionCase{"term_256color", {{"TERM", "xterm-256color"}}, kTerminal, Colour256},
        SelectionCase{"term_xterm", {{"TERM", "xterm"}}, kTerminal, Colour16},
        SelectionCase{"term_linux", {{"TERM", "linux"}}, kTerminal, Colour16},
        SelectionCase{"term_xterm_color", {{"TERM", "xterm-color"}}, kTerminal, Colour16},
        SelectionCase{"term_ansi", {{"TERM", "ansi"}}, kTerminal, Colour16},
        SelectionCase{"term_vt100", {{"TERM", "vt100"}}, kTerminal, NoColour},
        SelectionCase{"term_dumb", {{"TERM", "dumb"}}, kTerminal, NoColour},
        SelectionCase{"term_screen", {{"TERM", "screen"}}, kTerminal, NoColour},
        // "256color" anywhere in the name, not only at its end.
        SelectionCase{
            "term_256color_inside", {{"TERM", "screen-256color-bce"}}, kTerminal, Colour256},
        SelectionCase{"term_unset", {}, kTerminal, NoColour},
        SelectionCase{"term_capitals", {{"TERM", "XTERM-256COLOR"}}, kTerminal, NoColour},
        SelectionCase{"term_kitty", {{"TERM", "xterm-kitty"}}, kTerminal, TrueColour},
        SelectionCase{"term_alacritty", {{"TERM", "alacritty"}}, kTerminal, TrueColour},
        SelectionCase{"term_wezterm", {{"TERM", "wezterm"}}, kTerminal, TrueColour},
        SelectionCase{"term_contour", {{"TERM", "contour"}}, kTerminal, TrueColour},
        SelectionCase{"term_rio", {{"TERM", "rio"}}, kTerminal, TrueColour},
        SelectionCase{"term_ghostty", {{"TERM", "xterm-ghostty"}}, kTerminal, TrueColour},
        SelectionCase{"colorterm_truecolor", {{"COLORTERM", "truecolor"}}, kTerminal, TrueColour},
        SelectionCase{"colorterm_mixed_case",
                      {{"COLORTERM", "TrueColor"}, {"TERM", "dumb"}},
                      kTerminal,
                      TrueColour},
        SelectionCase{"colorterm_24bit", {{"COLORTERM", "24bit"}}, kTerminal, TrueColour},
        SelectionCase{"colorterm_under_screen",
                      {{"COLORTERM", "truecolor"}, {"TERM", "screen-256color"}},
                      kTerminal,
                      Colour256},
        SelectionCase{"colorterm_under_bare_screen",
                      {{"COLORTERM", "truecolor"}, {"TERM", "screen"}},
                      kTerminal,
                      Colour256},
        SelectionCase{"colorterm_under_short_scree",
                      {{"COLORTERM", "truecolor"}, {"TERM", "scree"}},
                      kTerminal,
                      TrueColour},
        SelectionCase{
            "colorterm_under_tmux",
            {{"COLORTERM", "truecolor"}, {"TERM", "screen-256color"}, {"TERM_PROGRAM", "tmux"}},
            kTerminal,
            TrueColour},
        SelectionCase{
            "colorterm_yes", {{"COLORTERM", "yes"}, {"TERM", "dumb"}}, kTerminal, Colour256},
        SelectionCase{
            "colorterm_true", {{"COLORTERM", "TRUE"}, {"TERM", "dumb"}}, kTerminal, Colour256},
        SelectionCase{"colorterm_other_uses_term",
                      {{"COLORTERM", "rxvt"}, {"TERM", "xterm"}},
                      kTerminal,
                      Colour16},
        SelectionCase{"colorterm_pipe", {{"COLORTERM", "truecolor"}}, kPipe, NoColour},
        SelectionCase{"cloud_shell",
                      {{"GOOGLE_CLOUD_SHELL", "true"}, {"TERM", "dumb"}},
                      kTerminal,
                      TrueColour},
        SelectionCase{"cloud_shell_beats_colorterm",
                      {{"GOOGLE_CLOUD_SHELL", "true"}, {"COLORTERM", "yes"}},
                      kTerminal,
                      TrueColour},
        SelectionCase{
            "cloud_shell_capitals", {{"GOOGLE_CLOUD_SHELL", "TRUE"}}, kTerminal, NoColour},
        SelectionCase{"cloud_shell_pipe", {{"GOOGLE_CLOUD_SHELL", "true"}}, kPipe, NoColour}),
    [](const testing::TestParamInfo<SelectionCase>& p) { return std::string(p.param.name); });

// Covers three descriptors that must give false: one that is open but no terminal, one that was
// valid and is now closed, and one that can never be valid.
TEST(TerminalTest, PipeAndClosedDescriptorAreNotTerminals) {
    int fds[2];
    // Has to be an ASSERT: if pipe fails, the array is left unset and the lines below would test
    // and close arbitrary descriptors.
    ASSERT_EQ(pipe(fds), 0);
    // The write end stands where standard output is when a program's output is piped.
    EXPECT_FALSE(isTerminal(fds[1]));
    close(fds[0]);
    close(fds[1]);
    // The same number as before, now closed. Nothing may open a descriptor between the close and
    // this check, since the kernel hands out the lowest free number and could reuse this one.
    EXPECT_FALSE(isTerminal(fds[1]));
    EXPECT_FALSE(isTerminal(-1));
}

} // namespace
