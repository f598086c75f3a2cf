// sgr2svg: reads text with ECMA-48 SGR sequences (bold, faint, basic and
// 256-palette foreground colours, reset) on standard input and writes an SVG
// picture of it as a dark terminal would show it. Used to draw the README's
// picture of the report.
#include <cstdio>
#include <string>
#include <vector>

#include "style/colour.h"
#include "style/width.h"

using namespace lslink::style;

namespace {

// The graphic state that SGR codes build up. It carries over from one sequence to the next and
// across line ends until a 0 resets it.
struct Pen {
    bool bold = false;
    bool faint = false;
    int colour = -1; // palette index; -1: the terminal's own
};

struct Run {
    Pen pen;
    std::string text;
};

// Eight bytes hold the hash sign, six hex digits and the terminating NUL.
std::string hex(int index) {
    const auto rgb = paletteRgb(index);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

// Splits the parameters at semicolons, then applies them from left to right, so a later code
// overrides an earlier one. An empty parameter reads as 0, so a bare ESC[m resets the pen.
void applySgr(Pen& pen, const std::string& parameters) {
    std::vector<int> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = parameters.find(';', start);
        // On the last parameter end is npos, and substr cuts the oversized count down to the rest
        // of the string.
        values.push_back(std::atoi(parameters.substr(start, end - start).c_str()));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int v = values[i];
        if (v == 0)
            pen = Pen{};
        else if (v == 1)
            pen.bold = true;
        else if (v == 2)
            pen.faint = true;
        else if (v >= 30 && v <= 37)
            pen.colour = v - 30;
        else if (v >= 90 && v <= 97)
            pen.colour = v - 90 + 8;
        else if (v == 38 && i + 2 < values.size() && values[i + 1] == 5) {
            // For 38;5;208 the colour becomes 208, and the two extra values are skipped so that 5
            // and 208 are not read as codes themselves.
            pen.colour = values[i + 2];
            i += 2;
        }
    }
}

// The text lands in element content, not in an attribute, so quotes can stay as they are.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The lines of `input`, each as runs of text in one pen, without the empty
// lines at the end.
std::vector<std::vector<Run>> linesOf(const std::string& input) {
    // Starts with one line so that lines.back() is valid before any newline is seen.
    std::vector<std::vector<Run>> lines(1);
    Pen pen;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\x1b' && i + 1 < input.size() && input[i + 1] == '[') {
            const std::size_t end = input.find('m', i);
            // A sequence without its final m ends the parsing, and the rest of the input is
            // dropped.
            if (end == std::string::npos)
                break;
            applySgr(pen, input.substr(i + 2, end - i - 2));
            // The loop's own increment then steps past the m.
            i = end;
        } else if (input[i] == '\n') {
            lines.emplace_back();
        } else {
            auto& line = lines.back();
            // Compares the pens rather than starting a run at each sequence, so a code that
            // changes nothing does not split the text.
            if (line.empty() || line.back().pen.bold != pen.bold ||
                line.back().pen.faint != pen.faint || line.back().pen.colour != pen.colour)
                line.push_back({pen, {}});
            line.back().text += input[i];
        }
    }
    // Input ending in a newline leaves an empty last line, which would add height. Empty input
    // leaves no lines at all.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace

int main() {
    std::string input;
    for (int c; (c = std::getchar()) != EOF;)
        input += static_cast<char>(c);
    const std::vector<std::vector<Run>> lines = linesOf(input);

    // The widest line must be known first, because the picture's size goes into the opening tag.
    // Widths are in terminal columns, not bytes.
    std::size_t columns = 0;
    for (const auto& line : lines) {
        std::size_t width = 0;
        for (const Run& run : line)
            width += displayWidth(run.text);
        columns = std::max(columns, width);
    }
    // Ten columns and three lines give 10 * 8.4 + 32 = 116 by 3 * 19 + 32 = 89.
    const double cell = 8.4, height = 19, padding = 16;
    std::printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">\n",
                static_cast<double>(columns) * cell + 2 * padding,
                static_cast<double>(lines.size()) * height + 2 * padding);
    std::printf("<rect width=\"100%%\" height=\"100%%\" rx=\"8\" fill=\"#1c1c1c\"/>\n");
    std::printf("<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"14\" "
                "fill=\"#d0d0d0\" xml:space=\"preserve\">\n");
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::size_t column = 0;
        for (const Run& run : lines[n]) {
            // y is the text's baseline, 5 above the bottom of its row: 16 + 19 - 5 = 30 for the
            // first line.
            std::printf(R"(<text x="%.1f" y="%.0f")", padding + static_cast<double>(column) * cell,
                        padding + static_cast<double>(n + 1) * height - 5);
            // Without a colour of its own, the run inherits the group's fill.
            if (run.pen.colour >= 0)
                std::printf(" fill=\"%s\"", hex(run.pen.colour).c_str());
            if (run.pen.bold)
                std::printf(" font-weight=\"bold\"");
            if (run.pen.faint)
                std::printf(" opacity=\"0.6\"");
            std::printf(">%s</text>\n", escaped(run.text).c_str());
            // Measured on the unescaped text, since an entity such as that for an ampersand shows
            // as one character.
            column += displayWidth(run.text);
        }
    }
    std::printf("</g>\n</svg>\n");
}
