// Fuzz target: rendering a text in a style under a profile, and the form in
// which names are printed. The first two bytes choose the style and the
// profile; the rest is the text.
#include <cstdint>
#include <string>

#include "report/output.h"
#include "style/style.h"
#include "style/width.h"

using namespace lslink::style;
using namespace lslink::report;

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// The length of the UTF-8 sequence that `lead` starts; 0 where it starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}

// What a terminal could take as a control: C0, DEL, the C1 controls and the
// bidirectional controls in UTF-8, and any byte that is not part of a
// sequence with the right number of continuation bytes.
bool mayControlTerminal(const std::string& text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x20 || lead == 0x7f)
            return true;
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || i + length > text.size())
            return true;
        for (std::size_t k = 1; k < length; ++k)
            if ((byte(i + k) & 0xc0) != 0x80)
                return true;
        if (lead == 0xc2 && byte(i + 1) <= 0x9f)
            return true;
        if (lead == 0xe2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0xaa && byte(i + 2) <= 0xae)
            return true;
        if (lead == 0xe2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xa6 && byte(i + 2) <= 0xa9)
            return true;
        i += length;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    static const char* const kColours[] = {"",   "63", "203", "42", "196",
                                           "33", "7",  "300", "x",  "#123456"};
    Style style;
    style.bold = (data[0] & 1) != 0;
    style.faint = (data[0] & 2) != 0;
    const unsigned colour = (data[0] >> 2) % 11;
    if (colour < 10)
        style.foreground = kColours[colour];
    const auto profile = static_cast<Profile>(data[1] % 4);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string rendered = renderWithProfile(style, text, profile);
    if (profile == Profile::NoColour && text.find('\x1b') == std::string::npos)
        check(rendered.find('\x1b') == std::string::npos);
    (void)displayWidth(rendered);

    const std::string shown = printableName(text, true);
    check(!mayControlTerminal(shown));
    // Into a pipe only line feeds and carriage returns change, each into "?".
    const std::string piped = printableName(text, false);
    check(piped.size() == text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        check(text[i] == '\n' || text[i] == '\r' ? piped[i] == '?' : piped[i] == text[i]);
    (void)formatText(text, shown);
    return 0;
}
