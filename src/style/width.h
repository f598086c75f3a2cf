// Display width of a text in terminal cells: escape sequences and control
// characters take none, East Asian wide characters two, combining marks none.
#pragma once

#include <cstddef>
#include <string_view>

namespace lslink::style {

std::size_t displayWidth(std::string_view text);

} // namespace lslink::style
