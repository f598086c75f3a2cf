/*
 * Chooses the colour profile from environment variables and the terminal test. The user's switches
 * are read first, then detection goes from the most specific signs to the vaguest, and forcing is
 * applied last, to a result of no colour only. The order of the tests decides the outcome when
 * several variables are set.
 */
#include "profile.h"

#include <string>
#include <sys/ioctl.h>
#include <termios.h>

namespace lslink::style {

namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

Profile detectProfile(const EnvironmentLookup& lookup, bool outputIsTerminal) {
    if (!lookup("CI").empty() || !outputIsTerminal)
        return Profile::NoColour;
    if (lookup("GOOGLE_CLOUD_SHELL") == "true")
        return Profile::TrueColour;

    // This view is still read after further lookups, so a lookup must not invalidate the views it
    // returned earlier.
    const std::string_view term = lookup("TERM");
    const std::string colorTerm = lowerCase(lookup("COLORTERM"));
    if (colorTerm == "24bit" || colorTerm == "truecolor") {
        // screen passes palette colours through but not 24-bit ones; tmux
        // announces itself and handles them.
        if (term.starts_with("screen") && lookup("TERM_PROGRAM") != "tmux")
            return Profile::Colour256;
        return Profile::TrueColour;
    }
    if (colorTerm == "yes" || colorTerm == "true")
        return Profile::Colour256;

    for (std::string_view name :
         {"alacritty", "contour", "rio", "wezterm", "xterm-ghostty", "xterm-kitty"})
        if (term == name)
            return Profile::TrueColour;
    if (term == "linux" || term == "xterm")
        return Profile::Colour16;
    // Has to precede the test for "color", which "xterm-256color" also contains and which would
    // reduce it to sixteen colours.
    if (term.find("256color") != std::string_view::npos)
        return Profile::Colour256;
    if (term.find("color") != std::string_view::npos || term.find("ansi") != std::string_view::npos)
        return Profile::Colour16;
    return Profile::NoColour;
}

} // namespace

Profile selectProfile(const EnvironmentLookup& lookup, bool outputIsTerminal) {
    // Tested before forcing is considered, so a non-empty NO_COLOR wins over CLICOLOR_FORCE;
    // CLICOLOR=0 does not.
    if (!lookup("NO_COLOR").empty())
        return Profile::NoColour;
    const bool forced = colourForced(lookup);
    if (lookup("CLICOLOR") == "0" && !forced)
        return Profile::NoColour;
    const Profile detected = detectProfile(lookup, outputIsTerminal);
    // Forcing asks for colour where none was detected, but no more than the
    // basic sixteen.
    if (forced && detected == Profile::NoColour)
        return Profile::Colour16;
    return detected;
}

bool colourForced(const EnvironmentLookup& lookup) {
    const std::string_view force = lookup("CLICOLOR_FORCE");
    return !force.empty() && force != "0";
}

bool isTerminal(int fd) {
    // Only the success of the query matters; the attributes are discarded.
    termios attributes;
    return ioctl(fd, TCGETS, &attributes) == 0;
}

} // namespace lslink::style
