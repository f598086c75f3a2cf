// Colour profiles, and their selection from the terminal test of the output
// and the colour variables of the environment (NO_COLOR, CLICOLOR,
// CLICOLOR_FORCE, CI, GOOGLE_CLOUD_SHELL, COLORTERM, TERM, TERM_PROGRAM).
#pragma once

#include <functional>
#include <string_view>

namespace lslink::style {

enum class Profile { TrueColour, Colour256, Colour16, NoColour };

// Returns the variable's value; unset and empty are both the empty view.
using EnvironmentLookup = std::function<std::string_view(const char* name)>;

Profile selectProfile(const EnvironmentLookup& lookup, bool outputIsTerminal);
// CLICOLOR_FORCE set to anything but "0": colour is asked for, usually for
// a pager that shows it on a terminal.
bool colourForced(const EnvironmentLookup& lookup);

// The TCGETS query; any failure means "not a terminal".
bool isTerminal(int fd);

} // namespace lslink::style
