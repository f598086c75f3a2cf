// exchange [--repeat] A B: exchanges the two paths atomically (rename(2)
// with RENAME_EXCHANGE), once, or again and again until it is killed, as a
// writer of a directory can do to whoever reads it.
#include <cstdio> // renameat2, from the C library's stdio.h
#include <cstring>
#include <fcntl.h>

int main(int argc, char** argv) {
    const bool repeat = argc == 4 && std::strcmp(argv[1], "--repeat") == 0;
    // The operands' place: after the option when it is given.
    const int first = repeat ? 2 : 1;
    if (argc != first + 2) {
        std::fprintf(stderr, "usage: exchange [--repeat] A B\n");
        return 2;
    }
    const char* a = argv[first];
    const char* b = argv[first + 1];
    do {
        if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) < 0) {
            std::perror("exchange");
            return 1;
        }
    } while (repeat);
    return 0;
}
