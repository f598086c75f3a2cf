// Texts of system error numbers, as the report prints them after a failure
// message: the C library's description with a lower-case first letter.
#pragma once

#include <string>

#include "result.h"

namespace lslink::kernel {

std::string errorText(int errnum);
// The error of a system error number, under its text.
inline Error systemError(int errnum) {
    return Error{errnum, errorText(errnum)};
}

} // namespace lslink::kernel
