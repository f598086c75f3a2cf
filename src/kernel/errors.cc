#include "errors.h"

#include <cstring>

namespace lslink::kernel {

std::string errorText(int errnum) {
    // 41 and 58 are unassigned on Linux; 73 and 116 keep their historical
    // wording, which lower-casing would spoil ("rFS") or which differs from
    // the current C library's ("Stale file handle").
    if (errnum == 73)
        return "RFS specific error";
    if (errnum == 116)
        return "stale NFS file handle";
    if (errnum < 1 || errnum > 132 || errnum == 41 || errnum == 58)
        return "errno " + std::to_string(errnum);
    // The locale-independent description: the program never sets a locale,
    // and translated texts would break scripts that match on them.
    const char* description = strerrordesc_np(errnum);
    if (description == nullptr || *description == '\0')
        return "errno " + std::to_string(errnum);
    std::string text(description);
    if (text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

} // namespace lslink::kernel
