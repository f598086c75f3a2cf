// Strict UTF-8 decoding, for the shown form of names and the display width
// of texts alike.
#pragma once

#include <cstddef>
#include <string_view>

namespace lslink::style {

// The length of the well-formed UTF-8 sequence at the start of bytes, with
// its code point; 0 when none starts there: a stray continuation byte, a
// truncated sequence, an overlong form, a surrogate, or a value above
// U+10FFFF.
std::size_t decodeUtf8(std::string_view bytes, char32_t& codePoint);

} // namespace lslink::style
