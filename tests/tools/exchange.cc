// exchange [--repeat] A B: exchanges the two paths atomically (rename(2)
// with RENAME_EXCHANGE), once, or again and again until it is killed, as a
// writer of a directory can do to whoever reads it.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>

int main(int argc, char** argv) {
    const bool repeat = argc == 4 && std::strcmp(argv[1], "--repeat") == 0;
    if (argc != 3 + repeat) {
        std::fprintf(stderr, "usage: exchange [--repeat] A B\n");
        return 2;
    }
    const char* a = argv[1 + repeat];
    const char* b = argv[2 + repeat];
    do {
        if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) < 0) {
            std::perror("exchange");
            return 1;
        }
    } while (repeat);
    return 0;
}
