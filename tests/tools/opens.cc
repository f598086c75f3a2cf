// opens PATH... -- COMMAND [ARG...]: runs the command and then says on
// standard error how many times the files at the paths were opened while it
// ran ("opens: N"), and exits with its status. An open is counted by inotify
// (IN_OPEN) on the files themselves, wherever they are renamed to; a lookup
// with O_PATH opens nothing and is not counted.
#include <cstdio>
#include <cstring>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) {
        std::perror("opens: inotify_init1");
        return 2;
    }
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (inotify_add_watch(watch, argv[i], IN_OPEN) < 0) {
            std::perror(argv[i]);
            return 2;
        }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: opens PATH... -- COMMAND [ARG...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[i + 1], argv + i + 1);
        std::perror("opens: exec");
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0) {
        std::perror("opens: run");
        return 2;
    }
    // Each open queued its event before it returned, so all are here now.
    long count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if ((event->mask & IN_OPEN) != 0)
                ++count;
            offset += static_cast<ssize_t>(sizeof *event + event->len);
        }
    std::fprintf(stderr, "opens: %ld\n", count);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
