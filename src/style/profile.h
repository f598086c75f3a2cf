// Colour profiles and the process-wide output renderer that chooses one,
// once, from the terminal test on its descriptor and the colour variables of
// the environment (NO_COLOR, CLICOLOR, CLICOLOR_FORCE, CI, GOOGLE_CLOUD_SHELL,
// COLORTERM, TERM, TERM_PROGRAM).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

enum class Profile { TrueColour, Colour256, Colour16, NoColour };

// Returns the variable's value; unset and empty are both the empty view.
using EnvironmentLookup = std::function<std::string_view(const char* name)>;

Profile selectProfile(const EnvironmentLookup& lookup, bool outputIsTerminal);
// CLICOLOR_FORCE set to anything but "0": colour is asked for, usually for
// a pager that shows it on a terminal.
bool colourForced(const EnvironmentLookup& lookup);

// The TCGETS query; any failure means "not a terminal".
bool isTerminal(int fd);

struct OutputRenderer {
    int fd = 1;
    EnvironmentLookup lookup;
    std::function<bool(int fd)> terminalTest = isTerminal;
    std::optional<bool> terminal; // the terminal test, made at most once
    std::optional<Profile> profile;
};

// The renderer bound to standard output and the process environment.
OutputRenderer& standardOutputRenderer();

// Selects the profile at the first call and returns the stored one after.
Profile queryProfile(OutputRenderer& renderer);
bool outputIsTerminal(OutputRenderer& renderer);
// The output is a terminal, or is meant for one because colour is forced.
bool outputMayReachTerminal(OutputRenderer& renderer);
