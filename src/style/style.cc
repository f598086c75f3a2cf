/*
 * Renders text in a style by normalising its whitespace, building one SGR parameter list and
 * wrapping each line in it. An empty list, from a plain style or a profile without colour, adds no
 * escape sequences, but whitespace changes and padding still apply.
 */
#include "style.h"

#include <vector>

#include "colour.h"
#include "width.h"

namespace lslink::style {

namespace {

// A tab becomes four spaces whatever its column, and a CR is dropped only before an LF: "a\tb\r\n"
// becomes "a", four spaces, "b" and the LF.
std::string prepare(std::string_view text) {
    std::string prepared;
    prepared.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t')
            prepared.append(4, ' ');
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the LF that follows is kept
        else
            prepared += c;
    }
    return prepared;
}

// Parameters are joined with semicolons: bold with foreground "63" gives "1;38;5;63" under a
// 256-colour profile.
std::string parameters(const Style& style, Profile profile) {
    std::string list;
    auto append = [&list](std::string_view parameter) {
        if (!list.empty())
            list += ';';
        list += parameter;
    };
    if (style.bold)
        append("1");
    if (style.faint)
        append("2");
    if (style.foreground) {
        const Colour colour = convertColour(*style.foreground, profile);
        // Basic colours 0-7 map to 30-37 and 8-15 to 90-97, so 9 becomes 91.
        if (colour.kind == Colour::Kind::Basic)
            append(std::to_string(colour.number < 8 ? 30 + colour.number : 90 + colour.number - 8));
        else if (colour.kind == Colour::Kind::Palette)
            append("38;5;" + std::to_string(colour.number));
    }
    return list;
}

} // namespace

std::string renderWithProfile(const Style& style, std::string_view text, Profile profile) {
    std::string prepared = prepare(text);
    const std::string list =
        profile == Profile::NoColour ? std::string() : parameters(style, profile);

    if (prepared.find('\n') == std::string::npos) {
        if (list.empty())
            return prepared;
        return "\x1b[" + list + "m" + prepared + "\x1b[0m";
    }

    // The views point into prepared, which must stay unchanged until the result is built.
    std::vector<std::string_view> lines;
    std::size_t widest = 0;
    // A trailing LF yields a last, empty line that is padded too: "a\n" comes out as "a", LF and
    // one space.
    for (std::size_t start = 0;;) {
        const std::size_t end = prepared.find('\n', start);
        lines.emplace_back(prepared.data() + start,
                           (end == std::string::npos ? prepared.size() : end) - start);
        widest = std::max(widest, displayWidth(lines.back()));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0)
            result += '\n';
        if (list.empty()) {
            result += lines[i];
        } else {
            result += "\x1b[" + list + "m";
            result += lines[i];
            result += "\x1b[0m";
        }
        // Padding follows the reset, so it is unstyled; it brings the lines to equal display
        // width.
        result.append(widest - displayWidth(lines[i]), ' ');
    }
    return result;
}

ReportStyles makeReportStyles() {
    // By field name, so that no reordering of either struct can swap them.
    return ReportStyles{
        .headerStyle = Style{.bold = true, .foreground = "63"},
        .ipStyle = Style{.foreground = "203"},
        .upStyle = Style{.foreground = "42"},
        .downStyle = Style{.foreground = "196"},
        .addrStyle = Style{.faint = true},
        .infoStyle = Style{.foreground = "33"},
    };
}

} // namespace lslink::style
