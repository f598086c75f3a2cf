/*
 * Decodes one UTF-8 sequence by classifying its lead byte, folding in six bits per continuation
 * byte and checking the range of the result.
 */
#include "utf8.h"

namespace lslink::style {

std::size_t decodeUtf8(std::string_view bytes, char32_t& codePoint) {
    if (bytes.empty())
        return 0;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length;
    char32_t minimum;
    // 0xc0 and 0xc1 could only start overlong forms, so they are refused here.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (at(i) & 0x3f);
    }
    // Catches what the lead byte alone cannot: e0 80 80 is overlong, ed a0 80 is the surrogate
    // U+D800.
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

} // namespace lslink::style
