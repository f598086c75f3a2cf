// roundrobin RUNS OLD NEW: runs the two reports in turn, RUNS rounds after two
// rounds of warm-up, OLD and NEW first by turns, standard output to
// /dev/null, and prints for each the median and minimum of wall and CPU time
// (user and system, from wait4), and the median of the per-round ratios of
// NEW over OLD. A round's ratio cancels whatever slowed that moment for both,
// so it is steadier than the ratio of the medians.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Sample {
    double wallMs;
    double cpuMs;
};

double milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

Sample runOnce(const char* binary) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
            _exit(126);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not run to its end\n", binary);
        std::exit(1);
    }
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    return {wall.count(), milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: roundrobin RUNS OLD NEW\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char* binaries[2] = {argv[2], argv[3]};
    std::vector<Sample> samples[2];
    // Every other round runs NEW first, so that whatever one run leaves for
    // the next to pay (the kernel's clean-up of its sockets and namespace
    // references) falls on both alike.
    for (int round = -2; round < runs; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            const int b = turn ^ (round & 1);
            const Sample sample = runOnce(binaries[b]);
            if (round >= 0)
                samples[b].push_back(sample);
        }

    std::vector<double> wallRatios, cpuRatios;
    for (int r = 0; r < runs; ++r) {
        wallRatios.push_back(samples[1][r].wallMs / samples[0][r].wallMs);
        cpuRatios.push_back(samples[1][r].cpuMs / samples[0][r].cpuMs);
    }
    std::printf("%-4s %12s %12s %12s %12s\n", "", "wall median", "wall min", "CPU median",
                "CPU min");
    const char* names[2] = {"old", "new"};
    for (int b = 0; b < 2; ++b) {
        std::vector<double> wall, cpu;
        for (const Sample& s : samples[b]) {
            wall.push_back(s.wallMs);
            cpu.push_back(s.cpuMs);
        }
        std::printf("%-4s %12.1f %12.1f %12.1f %12.1f\n", names[b], median(wall),
                    *std::min_element(wall.begin(), wall.end()), median(cpu),
                    *std::min_element(cpu.begin(), cpu.end()));
    }
    std::printf("new / old, median of the rounds' ratios: wall %.3f, CPU %.3f\n",
                median(wallRatios), median(cpuRatios));
}
