// nonblocking [--pipe-size BYTES] COMMAND [ARG...]: runs the command with its
// standard output set non-blocking, as a parent or a shared terminal may
// leave it, and, when standard output is a pipe, with the pipe's capacity
// set to BYTES first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--pipe-size") == 0) {
        if (fcntl(1, F_SETPIPE_SZ, std::atoi(argv[2])) < 0) {
            std::perror("nonblocking: F_SETPIPE_SZ");
            return 2;
        }
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: nonblocking [--pipe-size BYTES] COMMAND [ARG...]\n");
        return 2;
    }
    const int flags = fcntl(1, F_GETFL);
    if (flags < 0 || fcntl(1, F_SETFL, flags | O_NONBLOCK) < 0) {
        std::perror("nonblocking: O_NONBLOCK");
        return 2;
    }
    execvp(argv[first], argv + first);
    std::perror("nonblocking: exec");
    return 127;
}
