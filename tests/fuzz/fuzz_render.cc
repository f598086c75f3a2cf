// Fuzz target: rendering a text in a style under a profile, and the form in
// which names are printed. The first two bytes choose the style and the
// profile; the rest is the text.
#include <cstdint>
#include <string>

#include "output.h"
#include "style/style.h"
#include "style/width.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool hasControlBytes(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        if (byte == 0xc2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            return true;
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
    style.bold = data[0] & 1;
    style.faint = data[0] & 2;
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
    check(!hasControlBytes(shown));
    check(printableName(text, false) == text);
    (void)formatText(text, shown);
    return 0;
}
