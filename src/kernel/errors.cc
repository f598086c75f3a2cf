#include "errors.h"

#include <cerrno>
#include <cstring>

namespace lslink::kernel {

std::string errorText(int errnum) {
    // The texts cover 1 to ERFKILL; any other number is shown as a number.
    // 41 and 58 are left as numbers: they have no name on Linux (the
    // aliases EWOULDBLOCK and EDEADLOCK take the numbers of EAGAIN and
    // EDEADLK). EDOTDOT and ESTALE keep their historical wording, which
    // lower-casing would spoil ("rFS") or which differs from the current C
    // library's ("Stale file handle").
    if (errnum == EDOTDOT)
        return "RFS specific error";
    if (errnum == ESTALE)
        return "stale NFS file handle";
    if (errnum < 1 || errnum > ERFKILL || errnum == 41 || errnum == 58)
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
