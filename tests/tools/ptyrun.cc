// ptyrun COMMAND [ARG...]: runs the command with its standard output on a
// fresh pseudo-terminal in raw mode (so no newline is translated) and copies
// everything written there to our standard output. Standard input and
// standard error are inherited. Exits with the command's status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ptyrun COMMAND [ARG...]\n");
        return 2;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("ptyrun: pseudo-terminal");
        return 2;
    }
    const char* slaveName = ptsname(master);
    const int slave = slaveName ? open(slaveName, O_RDWR | O_NOCTTY) : -1;
    termios attributes;
    if (slave < 0 || tcgetattr(slave, &attributes) != 0) {
        std::perror("ptyrun: terminal side");
        return 2;
    }
    cfmakeraw(&attributes);
    tcsetattr(slave, TCSANOW, &attributes);

    const pid_t child = fork();
    if (child < 0) {
        std::perror("ptyrun: fork");
        return 2;
    }
    if (child == 0) {
        dup2(slave, 1);
        if (slave != 1)
            close(slave);
        execvp(argv[1], argv + 1);
        std::perror("ptyrun: exec");
        _exit(127);
    }
    close(slave);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = write(1, buffer + done, static_cast<size_t>(n - done));
                if (w < 0)
                    return 2;
                done += w;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EIO once the command and its children have closed the terminal
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
