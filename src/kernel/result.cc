#include "result.h"

#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace lslink::kernel::detail {

// A misuse is a fault in the program: what it reads is not there, and going
// on would print or act on garbage. One writev(2), so that the line comes
// out whole, and no memory, which may have run out.
void abortOnMisuse(const char* misuse, const Error* error) {
    const auto part = [](const char* text, std::size_t length) {
        return iovec{const_cast<char*>(text), length};
    };
    iovec parts[5];
    int count = 0;
    parts[count++] = part("lslink: ", 8);
    parts[count++] = part(misuse, std::strlen(misuse));
    if (error != nullptr) {
        parts[count++] = part(": ", 2);
        parts[count++] = part(error->text.data(), error->text.size());
    }
    parts[count++] = part("\n", 1);
    // Nothing is left to do when the write fails.
    [[maybe_unused]] const ssize_t written = writev(STDERR_FILENO, parts, count);
    std::abort();
}

} // namespace lslink::kernel::detail
