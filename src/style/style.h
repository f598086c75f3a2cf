// Text styles (bold, faint, a foreground colour) as plain values, the
// report's six styles with their colours (makeReportStyles), and their
// rendering into ECMA-48 SGR sequences as a colour profile allows. Rendering
// returns the string; it writes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "profile.h"

namespace lslink::style {

struct Style {
    bool bold = false;
    bool faint = false;
    std::optional<std::string> foreground = {}; // colour string, e.g. "63"
};

std::string renderWithProfile(const Style& style, std::string_view text, Profile profile);

// The report's six styles.
struct ReportStyles {
    Style headerStyle; // link names
    Style ipStyle;     // IPv4 addresses
    Style upStyle;     // "UP"
    Style downStyle;   // "DOWN"
    Style addrStyle;   // hardware address and MTU
    Style infoStyle;   // veth peer notes
};
ReportStyles makeReportStyles();

} // namespace lslink::style
